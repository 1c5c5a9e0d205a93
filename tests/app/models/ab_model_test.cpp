// The address-book model against a stateful fake account server on 127.0.0.1 and the stand-in core.
#include "ab_fixture.h"

#include "common/account_constants.h"
#include "models/ab_legacy_book.h"
#include "models/account_pages.h"
#include "qv_log.h"


TEST_F(AbModelTest, APullReadsEveryPageOfTheBooksAndTheSharedProfiles) {
    const auto personal = books.personalBook("ann");
    // At 100 peers a page, 250 peers make pages of 100, 100 and 50, so the last page is
    // recognisably short.
    for (int i = 0; i < 250; ++i)
        books.addPeer(personal, peer("id" + std::to_string(i)));
    books.addTag(personal, "work", 0xFF112233);
    const auto team = books.addSharedBook("bob", "Team");
    const auto ops = books.addSharedBook("bob", "Ops");
    // Rule 2 lets ann write and rule 1 only read, as the list of writable books below confirms.
    books.share(team, "ann", 2);
    books.share(ops, "ann", 1);
    // Has no share for ann, so it must be missing from the names that the pull finds.
    books.addSharedBook("bob", "Not for ann");

    auto model = makeModel();
    pull(*model);

    EXPECT_EQ(model->addressBookNames(), (QStringList{ab::kPersonalName, u"Team"_qs, u"Ops"_qs}));
    EXPECT_FALSE(model->legacyMode.value());
    EXPECT_EQ(model->currentName.value(), ab::kPersonalName);
    EXPECT_TRUE(model->current().isPersonal());
    ASSERT_EQ(model->currentAbPeers().size(), 250);
    // The last peer of the last page is also last in the model, so the pages were joined in order.
    EXPECT_EQ(model->currentAbPeers().back()->id, u"id249"_qs);
    EXPECT_EQ(model->currentAbTags(), QStringList{u"work"_qs});
    EXPECT_EQ(model->getCurrentAbTagColor(u"work"_qs), 0xFF112233u);
    EXPECT_TRUE(model->listPullError.value().isEmpty());

    const auto pages = books.requestsTo("POST", "/api/ab/peers");
    ASSERT_EQ(pages.size(), 3u); // 250 peers: pages 1 to 3, no fourth
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pages[i].query, "current=" + std::to_string(i + 1) + "&pageSize=100&ab=" + personal);
    const auto profiles = books.requestsTo("POST", "/api/ab/shared/profiles");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].query, "current=1&pageSize=100");
    // The personal book is asked for before the others, with the token of the login.
    const auto first = books.requests().front();
    EXPECT_EQ(first.path, "/api/ab/personal");
    EXPECT_EQ(first.headers.find("Authorization")->second, "Bearer tok-ann");
    EXPECT_EQ(first.headers.find("Content-Type")->second, "application/json");

    // The shared books take their rules; the personal one stays writable.
    EXPECT_EQ(model->addressBooksCanWrite(), (QStringList{ab::kPersonalName, u"Team"_qs}));
    EXPECT_EQ(model->book(u"Ops"_qs)->sharedProfile()->owner, u"bob"_qs);

    // Without force a pulled model asks nothing; with `current` it reads only the current book.
    books.clearRequests();
    awaitTask(model->pullAb(std::nullopt));
    EXPECT_TRUE(books.requests().empty());
    awaitTask(model->pullAb(ForcePullAb::current));
    EXPECT_TRUE(books.requestsTo("POST", "/api/ab/personal").empty());
    // Reading just the current book still means reading it from the first page, hence three
    // requests again.
    EXPECT_EQ(books.requestsTo("POST", "/api/ab/peers").size(), 3u);
}

// The rows share one model and build on each other: "b" is added and later deleted, "a" becomes
// "c" before "c" gets its colour, and p2 is tagged before it is removed. Reordering them changes
// the expected bodies.
TEST_F(AbModelTest, EachEditOfAServerBookSendsOneRequestInTheServersFormAndIsReadBack) {
    const auto guid = personalWithPeers();
    auto model = makeModel();
    pull(*model);
    ASSERT_EQ(model->currentAbPeers().size(), 2);

    struct Case {
        const char* name;
        // Holding a function and not a started task delays the request until the loop has cleared
        // the earlier ones.
        std::function<QCoro::Task<bool>()> edit;
        std::string method;
        std::string path;
        std::string body; // exact text: key order matters
    };
    // The colour expected for "b" is asked for while this table is built, before the tag exists,
    // so the model must pick the same colour again when it adds it. The untagged marker passed
    // along with "b" is not sent. 4279246896 is 0xFF102030 written in decimal, the way colours
    // travel in the JSON.
    const std::vector<Case> cases{
        {"alias", [&] { return model->changeAlias(u"p1"_qs, u"desk"_qs); }, "PUT", "/api/ab/peer/update/",
         R"({"id":"p1","alias":"desk"})"},
        {"note", [&] { return model->changeNote(u"p1"_qs, u"first floor"_qs); }, "PUT", "/api/ab/peer/update/",
         R"({"id":"p1","note":"first floor"})"},
        {"tags of peers", [&] { return model->changeTagForPeers({u"p2"_qs}, {u"a"_qs}); }, "PUT",
         "/api/ab/peer/update/", R"({"id":"p2","tags":["a"]})"},
        {"hash", [&] { return model->changePersonalHashPassword(u"p1"_qs, u"h2"_qs); }, "PUT",
         "/api/ab/peer/update/", R"({"id":"p1","hash":"h2"})"},
        {"add tag", [&] { return model->addTags({u"b"_qs, ab::kUntagged}); }, "POST", "/api/ab/tag/add/",
         R"({"name":"b","color":)" + std::to_string(model->getCurrentAbTagColor(u"b"_qs)) + "}"},
        {"rename tag", [&] { return model->renameTag(u"a"_qs, u"c"_qs); }, "PUT", "/api/ab/tag/rename/",
         R"({"old":"a","new":"c"})"},
        {"tag colour", [&] { return model->setTagColor(u"c"_qs, 0xFF102030); }, "PUT", "/api/ab/tag/update/",
         R"({"name":"c","color":4279246896})"},
        {"delete tag", [&] { return model->deleteTag(u"b"_qs); }, "DELETE", "/api/ab/tag/", R"(["b"])"},
        {"delete peers", [&] { return model->deletePeers({u"p2"_qs}); }, "DELETE", "/api/ab/peer/", R"(["p2"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        books.clearRequests();
        EXPECT_TRUE(awaitTask(c.edit()));
        const auto sent = books.requests();
        // The edit is the first request; the ones after it belong to the read-back.
        ASSERT_GE(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, c.method);
        EXPECT_EQ(sent[0].path, c.path + guid);
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_EQ(sent[0].headers.find("Authorization")->second, "Bearer tok-ann");
        // Then the book is read back, quietly.
        EXPECT_EQ(books.requestsTo("POST", "/api/ab/peers").size(), 1u);
        EXPECT_FALSE(model->current().abLoading.value());
    }
    // After all the edits, the model and the server must list the same peers in the same order.
    EXPECT_EQ(ids(model->currentAbPeers()), ids(books.peers(guid)));
    const auto p1 = model->find(u"p1"_qs);
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->alias, u"desk"_qs);
    EXPECT_EQ(p1->note(), u"first floor"_qs);
    // p1 carried tag "a", so renaming the tag has also changed the peers that use it.
    EXPECT_EQ(p1->tags, Json::array({"c"}));
    EXPECT_EQ(model->currentAbTags(), QStringList{u"c"_qs});
    EXPECT_EQ(model->getCurrentAbTagColor(u"c"_qs), 0xFF102030u);

    // Adding by ID: the tags the book lacks are dropped, the personal book takes no password.
    books.clearRequests();
    // The result is an error text, with nullopt meaning success. "zz" is dropped because the book
    // has no such tag, and "pw" does not appear in the body checked below.
    EXPECT_EQ(awaitTask(model->addIdToCurrent(u"p3"_qs, u"new"_qs, u"pw"_qs, {u"c"_qs, u"zz"_qs}, u"n"_qs)),
              std::nullopt);
    ASSERT_FALSE(books.requests().empty());
    EXPECT_EQ(books.requests()[0].path, "/api/ab/peer/add/" + guid);
    EXPECT_EQ(books.requests()[0].body, R"({"id":"p3","alias":"new","note":"n","tags":["c"]})");
    EXPECT_TRUE(model->idContainByCurrent(u"p3"_qs));
    // A known ID is refused before any request.
    books.clearRequests();
    EXPECT_EQ(awaitTask(model->addIdToCurrent(u"p3"_qs, {}, {}, {}, {})),
              u"p3 already exists in address book My address book"_qs);
    EXPECT_EQ(awaitTask(model->addPeersTo({peer("p4")}, u"Nowhere"_qs)), u"no such addressbook: Nowhere"_qs);
    EXPECT_TRUE(books.requests().empty());
    // Renaming onto an existing tag sends nothing.
    EXPECT_FALSE(awaitTask(model->renameTag(u"c"_qs, u"c"_qs)));
    EXPECT_TRUE(books.requestsTo("PUT", "/api/ab/tag/rename/").empty());
    EXPECT_TRUE(errorToasts().contains(u"Tag c already exists"_qs));
}

TEST_F(AbModelTest, SharedBooksFollowTheirRulesInTheModelAndOnTheServer) {
    books.personalBook("ann");
    // Only Team gets a default password, so the two books also show both answers of
    // getdefaultSharedPassword.
    const auto team = books.addSharedBook("bob", "Team", Json{{"password", "default-secret"}});
    const auto view = books.addSharedBook("bob", "View");
    books.share(team, "ann", 2);
    books.share(view, "ann", 1);
    books.addPeer(team, peer("t1"));
    books.addPeer(view, peer("v1"));
    auto model = makeModel();
    pull(*model);
    // Collects the log from here on; the end of the test searches it for parts of the passwords
    // used in the edits.
    QvLogCapture log;

    // Read-only: the model refuses and sends nothing.
    awaitTask(model->setCurrentName(u"View"_qs));
    ASSERT_EQ(model->currentName.value(), u"View"_qs);
    EXPECT_EQ(ids(model->currentAbPeers()), std::vector<std::string>{"v1"});
    // Cleared after the switch to View, because showing a book may itself read it from the server.
    books.clearRequests();
    EXPECT_FALSE(awaitTask(model->changeAlias(u"v1"_qs, u"x"_qs)));
    EXPECT_FALSE(awaitTask(model->deletePeers({u"v1"_qs})));
    EXPECT_FALSE(awaitTask(model->addTags({u"t"_qs})));
    // The refusal arrives as a text here, while the edits above answer false.
    EXPECT_NE(awaitTask(model->addIdToCurrent(u"v2"_qs, {}, {}, {}, {})), std::nullopt);
    EXPECT_FALSE(awaitTask(model->changeSharedPassword(u"View"_qs, u"v1"_qs, u"pw"_qs)));
    EXPECT_TRUE(books.requests().empty());
    EXPECT_EQ(model->getdefaultSharedPassword(), std::nullopt);
    // ... and the server refuses the same change.
    httplib::Client client("127.0.0.1", port);
    const auto refused = client.Put(("/api/ab/peer/update/" + view).c_str(), {{"Authorization", "Bearer tok-ann"}},
                                    R"({"id":"v1","alias":"x"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(books.peers(view)[0].value("alias", ""), "");

    // Read/write: a shared password goes to the book, the peer's hash never does.
    awaitTask(model->setCurrentName(u"Team"_qs));
    EXPECT_EQ(model->getdefaultSharedPassword(), u"default-secret"_qs);
    books.clearRequests();
    EXPECT_TRUE(awaitTask(model->changeSharedPassword(u"Team"_qs, u"t1"_qs, u"s3cret-pw"_qs)));
    ASSERT_FALSE(books.requests().empty());
    EXPECT_EQ(books.requests()[0].body, R"({"id":"t1","password":"s3cret-pw"})");
    // The peer brings both a hash and a password; the body checked below keeps the password and
    // leaves out the hash.
    EXPECT_EQ(awaitTask(model->addPeersTo({peer("t2", {{"hash", "h"}, {"password", "pw2-secret"}})}, u"Team"_qs)),
              std::nullopt);
    const auto added = books.requestsTo("POST", "/api/ab/peer/add/" + team);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].body, R"({"id":"t2","password":"pw2-secret"})");
    // A hash is for the personal book only (which lacks t1): nothing reaches the shared one.
    books.clearRequests();
    // Answers true although the personal book lacks t1: having nothing to update is not a failure.
    EXPECT_TRUE(awaitTask(model->changePersonalHashPassword(u"t1"_qs, u"h"_qs)));
    EXPECT_TRUE(books.requestsTo("PUT", "/api/ab/peer/update/" + team).empty());
    // The personal book keeps hashes and takes no shared password, so this is the opposite
    // refusal.
    EXPECT_FALSE(awaitTask(model->changeSharedPassword(ab::kPersonalName, u"t1"_qs, u"pw"_qs)));

    // Passwords arrive and leave in clear; the log shows IDs only.
    EXPECT_FALSE(log.contains(u"secret"_qs));
    EXPECT_FALSE(log.contains(u"pw2"_qs));
}

// Both names that the program gives to an account's own books are used here by another account.
// The model tells them apart by adding the owner, as in "My address book (bob)", so a lookup by
// the plain name still finds ann's book.
TEST_F(AbModelTest, ASharedBookNamedLikeTheOwnBooksNeverTakesTheirPlace) {
    const auto personal = books.personalBook("ann");
    books.addPeer(personal, peer("mine", {{"hash", "own-hash"}}));
    const auto fakePersonal = books.addSharedBook("bob", "My address book");
    const auto fakeLegacy = books.addSharedBook("bob", "Legacy address book");
    for (const auto& guid : {fakePersonal, fakeLegacy}) {
        books.share(guid, "ann", 2);
        books.addPeer(guid, peer("mine"));
    }
    // Picks the look-alike as the book on show after the pull, so that the later edit has a wrong
    // target it could hit.
    awaitTask(core().setLocalFrontendOption(ab::kOptionCurrentAbName, u"My address book (bob)"_qs));
    auto model = makeModel();
    pull(*model);

    EXPECT_EQ(model->addressBookNames(),
              (QStringList{ab::kPersonalName, u"My address book (bob)"_qs, u"Legacy address book (bob)"_qs}));
    // The guid settles it: the plain name leads to the book the server keeps for ann, not to one
    // that was shared with her.
    EXPECT_EQ(model->book(ab::kPersonalName)->sharedProfile()->guid, QString::fromStdString(personal));
    EXPECT_TRUE(model->book(ab::kPersonalName)->isPersonal());
    for (const QString& name : {u"My address book (bob)"_qs, u"Legacy address book (bob)"_qs}) {
        EXPECT_FALSE(model->book(name)->isPersonal()) << name.toStdString();
        // A shared book's name is shown as it is and not translated like the name of an own book.
        EXPECT_EQ(model->translatedName(name), name);
    }
    EXPECT_FALSE(model->legacyMode.value());
    ASSERT_EQ(model->currentName.value(), u"My address book (bob)"_qs);
    EXPECT_FALSE(model->currentSnapshot().isPersonal());

    // The core's new hash for a peer goes to the account's own book, whatever is on show.
    books.clearRequests();
    EXPECT_TRUE(awaitTask(model->changePersonalHashPassword(u"mine"_qs, u"new-hash"_qs)));
    const auto sent = books.requestsTo("PUT", "/api/ab/peer/update/");
    // Both look-alikes hold a peer called "mine" too, so the single request and its guid show that
    // neither of them received the hash.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/ab/peer/update/" + personal);

    // The cache keeps the impostor as the shared book it is: without hashes, not personal.
    // Earlier saves (after the pull) hold the old hash: wait for the one with the new.
    model->saveCache();
    Json cache;
    // Takes the first entry that is not the look-alike, which is ann's own book, and looks for the
    // new hash on its first peer.
    const auto ownBookHasNewHash = [&cache] {
        for (const auto& entry : cache["ab_entries"])
            if (entry["name"] != "My address book (bob)") return entry["peers"][0].value("hash", "") == "new-hash";
        return false;
    };
    ASSERT_TRUE(eventually([this, &cache, &ownBookHasNewHash] {
        // Parsing without exceptions turns an empty or unfinished text into a value that is not an
        // object, and the wait simply tries again. Two entries are expected, the own book and the
        // book on show.
        cache = Json::parse(awaitTask(core().mainLoadAb()).toStdString(), nullptr, false);
        return cache.is_object() && cache["ab_entries"].size() == 2 && ownBookHasNewHash();
    })) << cache.dump();
    for (const auto& entry : cache["ab_entries"])
        if (entry["name"] == "My address book (bob)") {
            EXPECT_EQ(entry["guid"], fakePersonal);
            EXPECT_FALSE(entry["peers"][0].contains("hash"));
        }
}

// With a cap of 2 and three stored peers, p3 stays hidden but must survive each push, because an
// edit in this mode sends the whole document. Dropping hidden peers from the push would delete
// them on the server.
TEST_F(AbModelTest, TheLegacyBookShowsUpToItsCapAndWritesBackEveryPeer) {
    books.setLegacyMode(true);
    books.setLegacyDocument("ann",
                            Json{{"tags", {"a"}},
                                 {"peers", {peer("p1", {{"tags", {"a"}}}), peer("p2"), peer("p3", {{"alias", "kept"}})}},
                                 {"tag_colors", R"({"a":4278255360})"}},
                            2);
    auto model = makeModel();
    pull(*model);

    EXPECT_TRUE(model->legacyMode.value());
    EXPECT_EQ(model->addressBookNames(), QStringList{ab::kLegacyName});
    // In legacy mode there is a single book, so neither the settings nor the shared profiles are
    // asked for.
    EXPECT_TRUE(books.requestsTo("POST", "/api/ab/settings").empty());
    EXPECT_TRUE(books.requestsTo("POST", "/api/ab/shared/profiles").empty());
    // The cast holds because the book under the legacy name is a LegacyAb once the model is in
    // legacy mode.
    auto* legacy = static_cast<LegacyAb*>(model->book(ab::kLegacyName));
    EXPECT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_TRUE(legacy->isFull());
    EXPECT_TRUE(model->isCurrentAbFull());
    EXPECT_TRUE(errorToasts().contains(u"The address book has reached its device limit"_qs));

    // An edit pushes the whole book, the peer beyond the cap included.
    EXPECT_TRUE(awaitTask(model->changeAlias(u"p1"_qs, u"desk"_qs)));
    Json stored = books.legacyDocument("ann");
    EXPECT_EQ(ids(stored["peers"]), (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(stored["peers"][0]["alias"], "desk");
    EXPECT_EQ(stored["peers"][2]["alias"], "kept");
    EXPECT_EQ(keysOf(stored), (std::vector<std::string>{"tags", "peers", "tag_colors"}));
    // p1 was given only an id and tags, yet it is written back with the full set of legacy members
    // in this order.
    EXPECT_EQ(keysOf(stored["peers"][0]),
              (std::vector<std::string>{"id", "username", "hostname", "platform", "alias", "tags", "hash"}));
    // The colours travel as a JSON text inside the JSON document, so they have to be parsed a
    // second time to be compared.
    EXPECT_TRUE(stored["tag_colors"].is_string());

    // Deleting a shown peer deletes only that one; renaming a tag reaches the hidden peers too.
    EXPECT_TRUE(awaitTask(model->deletePeers({u"p2"_qs})));
    EXPECT_TRUE(awaitTask(model->renameTag(u"a"_qs, u"b"_qs)));
    stored = books.legacyDocument("ann");
    EXPECT_EQ(ids(stored["peers"]), (std::vector<std::string>{"p1", "p3"}));
    EXPECT_EQ(stored["tags"], Json::array({"b"}));
    EXPECT_EQ(stored["peers"][0]["tags"], Json::array({"b"}));
    // The colour moved to the new name with its value unchanged; 4278255360 is 0xFF00FF00.
    EXPECT_EQ(Json::parse(stored["tag_colors"].get<std::string>()), (Json{{"b", 4278255360u}}));

    // The next pull shows the book as stored.
    pull(*model);
    // With p2 gone two peers remain, which fits the cap, so p3 is now shown and nothing is left
    // over.
    EXPECT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"p1", "p3"}));
    EXPECT_FALSE(static_cast<LegacyAb*>(model->book(ab::kLegacyName))->peersOverCap().size());
}

// The sync fills in what the recent sessions know better about peers already in the book. p1
// differs in host, user and hash, p2 is the same, and "only-recent" is in no book, so exactly one
// update is expected.
TEST_F(AbModelTest, TheCurrentBookIsSyncedFromTheRecentSessions) {
    const auto guid = books.personalBook("ann");
    books.addPeer(guid, peer("p1", {{"hostname", "old-host"}, {"hash", "h1"}, {"same_server", false}}));
    books.addPeer(guid, peer("p2", {{"hostname", "same"}}));
    awaitTask(core().mainSetLocalOption(ab::kOptionSyncWithRecent, u"Y"_qs));
    const Json recent = Json::array({peer("p1", {{"hostname", "new-host"}, {"username", "u1"}, {"hash", "h2"}}),
                                     peer("p2", {{"hostname", "same"}}), peer("only-recent")});
    standin.answer("main_load_recent_peers_for_ab", recent.dump());
    // With no newly stored peers, the syncs after the first have nothing further to send.
    standin.answer("main_get_new_stored_peers", "[]");
    // A tick of 10 ms and a check on each tick make the sync start almost at once after the pull.
    auto model = makeModel({.syncTick = 10ms, .syncCheckEvery = 1});
    pull(*model);

    ASSERT_TRUE(eventually([this] { return !books.requestsTo("PUT", "/api/ab/peer/update/").empty(); }));
    const auto updates = books.requestsTo("PUT", "/api/ab/peer/update/");
    ASSERT_EQ(updates.size(), 1u); // p2 has nothing new; a peer only in the recent list is not added
    // Only the members that changed are sent, with the id at the end: old-host becomes new-host,
    // h1 becomes h2, and the user name is new.
    EXPECT_EQ(updates[0].body, R"({"username":"u1","hostname":"new-host","hash":"h2","id":"p1"})");
    EXPECT_EQ(model->find(u"p1"_qs)->hostname, u"new-host"_qs);
    EXPECT_FALSE(model->idContainByCurrent(u"only-recent"_qs));
    // The first sync takes all recent peers; the next ones only the newly stored, and with none
    // the recent peers are not read again.
    const auto lastArguments = [this](const char* operation) {
        char* text = standin.entry<char* (*)(const char*)>("quorvane_standin_test_last_arguments")(operation);
        const Json value = text ? Json::parse(text) : Json();
        standin.entry<void (*)(char*)>("quorvane_standin_test_free_text")(text);
        return value;
    };
    // A call for newly stored peers shows that a later sync has begun. The last read of the recent
    // peers must then still carry the argument "[]" of the full read.
    EXPECT_TRUE(eventually([&lastArguments] { return !lastArguments("main_get_new_stored_peers").is_null(); }));
    EXPECT_EQ(lastArguments("main_load_recent_peers_for_ab"), Json::array({"[]"}));
}

// The first model is pulled, saved and destroyed to stand for a closed program; a second one then
// starts from the cache alone.
TEST_F(AbModelTest, TheCacheIsWrittenAndReadAtTheNextStartForTheSameLoginOnly) {
    const auto guid = personalWithPeers();
    const auto team = books.addSharedBook("bob", "Team");
    books.share(team, "ann", 3);
    books.addPeer(team, peer("t1"));
    {
        auto model = makeModel();
        pull(*model);
        awaitTask(model->setCurrentName(u"Team"_qs));
        // The name is stored in the option from which the next model chooses the book on show.
        awaitTask(core().setLocalFrontendOption(ab::kOptionCurrentAbName, u"Team"_qs));
        model->saveCache();
    }
    QString text;
    // Saving finishes some time after saveCache returns, so the text is read again until Team is
    // in it.
    ASSERT_TRUE(eventually([this, &text] {
        text = awaitTask(core().mainLoadAb());
        return text.contains(u"Team"_qs);
    }));
    EXPECT_FALSE(text.contains(u"tok-ann"_qs)); // the token itself is not copied into the cache

    books.clearRequests();
    auto restarted = makeModel();
    awaitTask(restarted->loadCache());
    // Everything checked up to the next pull therefore comes from the cache and not from the
    // server.
    EXPECT_TRUE(books.requests().empty());
    EXPECT_EQ(restarted->addressBookNames(), (QStringList{ab::kPersonalName, u"Team"_qs}));
    EXPECT_EQ(restarted->currentName.value(), u"Team"_qs);
    EXPECT_EQ(ids(restarted->currentAbPeers()), std::vector<std::string>{"t1"});
    EXPECT_FALSE(restarted->current().canWrite()); // read-only until the list pull tells its rule
    const BaseAb* personal = restarted->book(ab::kPersonalName);
    EXPECT_TRUE(personal->isPersonal());
    EXPECT_EQ(ids(personal->peers()), (std::vector<std::string>{"p1", "p2"}));
    // The own book keeps hashes, tags and colours in the cache, unlike a shared book, which is
    // stored without hashes.
    EXPECT_EQ(personal->peers()[0]->hash(), u"h1"_qs);
    EXPECT_EQ(personal->tags.value(), QStringList{u"a"_qs});
    EXPECT_EQ(personal->tagColor(u"a"_qs), 0xFF00FF00u);
    pull(*restarted);
    // The pull brings rule 3 for Team, which allows writing.
    EXPECT_TRUE(restarted->current().canWrite());

    // Another login ignores the copy.
    logIn("tok-bob", "bob");
    auto other = makeModel();
    awaitTask(other->loadCache());
    EXPECT_EQ(other->addressBookCount(), 0);
    (void)guid;
}

TEST_F(AbModelTest, FailedEditsShowTheServersErrorAndTheNextPullShowsWhatTheServerHolds) {
    const auto guid = personalWithPeers();
    auto model = makeModel();
    pull(*model);

    struct Case {
        int status;
        std::string body;
        QString toast;
    };
    // The rows cover how the text is chosen. A body with an "error" member gives that member, an
    // empty body gives the status, other text is put after the status, and a 200 whose body is not
    // the expected answer counts as a failure and shows the body.
    const std::vector<Case> cases{{500, "", u"HTTP 500"_qs},
                                  {401, R"({"error":"Unauthorized"})", u"Unauthorized"_qs},
                                  {400, "not json", u"HTTP 400, not json"_qs},
                                  {200, R"({"note":"no error member"})", u"{\"note\":\"no error member\"}"_qs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The fault applies to the next matching request, so the pulls outside the edit are
        // answered normally.
        books.failNext("PUT", "/api/ab/peer/update/", c.status, c.body);
        EXPECT_FALSE(awaitTask(model->changeAlias(u"p1"_qs, u"lost"_qs)));
        EXPECT_TRUE(errorToasts().contains(c.toast)) << errorToasts().join(u'|').toStdString();
        // The alias is still "one": a refused edit must not leave its value behind in the model.
        EXPECT_EQ(model->find(u"p1"_qs)->alias, u"one"_qs);
    }
    // A failed pull shows its error; a 401 on a pull ends the login and empties the books.
    books.failNext("POST", "/api/ab/shared/profiles", 500, "");
    pull(*model);
    EXPECT_TRUE(model->listPullError.value().startsWith(u"Failed to refresh the address book: HTTP 500, "_qs))
        << model->listPullError.value().toStdString();
    // The personal book had been found before the shared profiles failed, so it stays available.
    EXPECT_EQ(model->addressBookNames(), QStringList{ab::kPersonalName});
    EXPECT_EQ(model->abPullError(), model->listPullError.value());
    model->clearPullErrors();
    EXPECT_TRUE(model->abPullError().isEmpty());

    books.failNext("POST", "/api/ab/peers", 401, R"({"error":"Unauthorized"})");
    pull(*model);
    // The logout travels from the failed pull to the user model and on to the books that follow
    // it, so both ends are waited for.
    EXPECT_TRUE(eventually([this, &model] { return !user.isLogin() && model->addressBookCount() == 0; }));
    EXPECT_TRUE(core().mainGetLocalOption(u"access_token"_qs).isEmpty());
    (void)guid;
}

// One round leaves an edit waiting and the other a pull. The model is destroyed before the reply
// comes, and the coroutine must then finish without touching it.
TEST_F(AbModelTest, AModelDestroyedWhileItsRequestWaitsTakesNoLateReply) {
    personalWithPeers();
    for (const char* path : {"/api/ab/peer/update/", "/api/ab/peers"}) {
        SCOPED_TRACE(path);
        auto model = makeModel();
        pull(*model);
        // The hold has to be in place before the request is sent, or the reply could arrive before
        // the model is destroyed.
        books.hold(path);
        // The edit gives a Task of bool while the pull gives a plain Task, so a small coroutine
        // wraps the edit. It takes the task as a parameter, which lives in the coroutine's own
        // frame, and captures nothing that could end before it does.
        QCoro::Task<> pending = path == std::string("/api/ab/peers")
                                    ? model->pullAb(ForcePullAb::listAndCurrent)
                                    : [](QCoro::Task<bool> edit) -> QCoro::Task<> { co_await std::move(edit); }(
                                          model->changeAlias(u"p1"_qs, u"late"_qs));
        ASSERT_TRUE(eventually([this] { return books.holding(); }));
        model.reset();
        books.release();
        // Awaiting the pending task lets the late reply run through the code that would otherwise
        // use the destroyed model.
        awaitTask(std::move(pending));
    }
}

// A pull asked while another waits for the server (an edit's read-back, say) is not lost: the
// running pull, whose peers predate the change, reads the book once more before either ends.
TEST_F(AbModelTest, APullAskedDuringAnotherReadsTheBookAgainAfterIt) {
    const auto guid = personalWithPeers();
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "the model goes while the second pull waits" : "both end with the change");
        auto model = makeModel();
        pull(*model);
        books.hold("/api/ab/tags/"); // the running pull has read the peers and waits for the tags
        QCoro::Task<> running = model->pullAb(ForcePullAb::current);
        ASSERT_TRUE(eventually([this] { return books.holding(); }));
        // The new peer is stored after the running pull has read the peers, so only another read
        // can bring it into the model.
        books.addPeer(guid, peer(destroyed ? "p4" : "p3"));
        // Asked on the book itself while the first pull is held, the way an edit asks for its
        // read-back.
        QCoro::Task<> asked = model->current().pullAb(true);
        // Both coroutines are waiting at this point, and each has to notice that the model has
        // gone once the hold ends.
        if (destroyed) model.reset();
        books.release();
        awaitTask(std::move(asked));
        awaitTask(std::move(running));
        // In the second round there is no model left to look at; that both tasks end is the whole
        // check.
        if (!destroyed) {
            EXPECT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"p1", "p2", "p3"}));
            EXPECT_TRUE(model->current().initialized);
            EXPECT_FALSE(model->currentAbLoading.value());
        }
    }
}

TEST_F(AbModelTest, TheBookOnShowFallsBackToTheOwnBooksAndTagRulesHold) {
    books.personalBook("ann");
    auto model = makeModel();
    // Before any pull the placeholder stands in: it sends nothing and every edit fails.
    EXPECT_TRUE(model->current().isPlaceholder());
    // The name at the end of the message is empty because no book has been chosen yet.
    EXPECT_EQ(awaitTask(model->addIdToCurrent(u"x"_qs, {}, {}, {}, {})), u"no such addressbook: "_qs);
    // The placeholder answers with its own name as the error text, so a caller that tests for an
    // error sees a failure.
    EXPECT_EQ(awaitTask(model->current().addPeers({peer("x")})), ab::kPlaceholderName);
    EXPECT_FALSE(awaitTask(model->deletePeers({u"x"_qs})));
    EXPECT_TRUE(books.requests().empty());

    pull(*model);
    // A name that fits no book leads back to the personal book and does not leave the model
    // without a current one.
    awaitTask(model->setCurrentName(u"No such book"_qs));
    EXPECT_EQ(model->currentName.value(), ab::kPersonalName);
    EXPECT_EQ(model->getCurrentAbTagColor(ab::kUntagged), ab::kUntaggedColor);

    // Only tags the book has stay on a peer that is added.
    model->current().tags.set({u"a"_qs});
    Json map = peer("p", {{"tags", {"a", "b"}}});
    model->current().removeNonExistentTags(map);
    // "b" is unknown to the book and goes, "a" stays.
    EXPECT_EQ(map["tags"], Json::array({"a"}));
    // One entry that is not a string spoils the list, so the whole "tags" member is removed, the
    // known "a" included.
    map = peer("p", {{"tags", {"a", 3}}});
    model->current().removeNonExistentTags(map);
    EXPECT_FALSE(map.contains("tags"));
}

// Unlike the server books, the legacy book also takes in peers it lacks, as long as there is room:
// p1 and p2 fill the cap of 2, and p3 stays out.
TEST_F(AbModelTest, TheLegacyBookTakesRecentPeersUpToItsCapAndTellsWhenADeletedOneComesBack) {
    books.setLegacyMode(true);
    books.setLegacyDocument("ann", Json{{"peers", {peer("p1", {{"hostname", "old"}, {"alias", "mine"}})}}}, 2);
    awaitTask(core().mainSetLocalOption(ab::kOptionSyncWithRecent, u"Y"_qs));
    const Json recent = Json::array({peer("p1", {{"hostname", "new"}, {"alias", "theirs"}}), peer("p2"), peer("p3")});
    standin.answer("main_load_recent_peers_for_ab", recent.dump());
    standin.answer("main_get_new_stored_peers", "[]");
    // The core reports the deleted peer as still present, which the notice about its return
    // depends on.
    standin.answer("main_peer_exists", true);
    // With no delay, the check for a peer that came back can run straight after the delete.
    auto model = makeModel({.syncTick = 10ms, .syncCheckEvery = 1, .readdCheckDelay = 0ms});
    pull(*model);

    // The size on the server is polled because the push comes from the periodic sync and not from
    // a call that the test could await.
    ASSERT_TRUE(eventually([this] { return books.legacyDocument("ann")["peers"].size() == 2; }));
    const Json stored = books.legacyDocument("ann");
    EXPECT_EQ(ids(stored["peers"]), (std::vector<std::string>{"p1", "p2"})); // p3 is over the cap
    EXPECT_EQ(stored["peers"][0]["hostname"], "new");
    EXPECT_EQ(stored["peers"][0]["alias"], "mine"); // an alias of the book stays
    EXPECT_TRUE(errorToasts().isEmpty());           // a sync pushes without toasts

    // A peer deleted while it is still among the recent sessions comes back with the next sync.
    EXPECT_TRUE(awaitTask(model->deletePeers({u"p2"_qs})));
    // Goes through the toasts itself and not through errorToasts, which would leave out a toast
    // that is not marked as an error.
    EXPECT_TRUE(eventually([this] {
        for (auto* toast : engine.view()->findChildren<Toast*>())
            if (toast->text() == u"synced_peer_readded_tip"_qs) return true;
        return false;
    }));
}

namespace {

// Headers named `name` in a request, in any letter case.
std::vector<std::string> headerValues(const FakeAddressBooks::Recorded& request, const std::string& name) {
    // Header names have no fixed letter case, and a list of values lets a test notice a header
    // that was sent twice.
    std::vector<std::string> values;
    for (const auto& [key, value] : request.headers)
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            values.push_back(value);
    return values;
}

} // namespace

// Each request of the books carries the headers of its table exactly once, on both roads: the
// token and the JSON type always; the list POSTs a zero length; the legacy pull asks for gzip.
TEST_F(AbModelTest, EveryBookRequestCarriesTheHeadersOfItsTableOnBothRoads) {
    personalWithPeers();
    const auto team = books.addSharedBook("bob", "Team");
    books.share(team, "ann", 2);
    // Runs the same requests on both roads: with "N" the program's own client sends them,
    // otherwise the core does.
    for (const char* option : {"", "N"}) {
        SCOPED_TRACE(std::string("road option '") + option + "'");
        awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, QString::fromLatin1(option)));
        // The first round ends in legacy mode, so it has to be switched off before the next one
        // pulls the server books.
        books.setLegacyMode(false);
        books.clearRequests();
        auto model = makeModel();
        pull(*model);
        EXPECT_TRUE(awaitTask(model->changeAlias(u"p1"_qs, u"desk"_qs)));
        // On the second round p2 is already gone from the server, and the delete still succeeds.
        EXPECT_TRUE(awaitTask(model->deletePeers({u"p2"_qs})));
        books.setLegacyMode(true);
        books.setLegacyDocument("ann", Json{{"tags", Json::array()}, {"peers", Json::array({peer("l1")})}});
        // A new model is made after the switch so that it finds the legacy mode in its first pull.
        auto legacy = makeModel();
        pull(*legacy);
        ASSERT_EQ(legacy->currentName.value(), ab::kLegacyName);
        EXPECT_TRUE(awaitTask(legacy->changeAlias(u"l1"_qs, u"old desk"_qs)));

        const auto sent = books.requests();
        // Makes sure that both kinds of book have sent their requests before the loop judges the
        // headers.
        ASSERT_GE(sent.size(), 8u);
        for (const auto& request : sent) {
            SCOPED_TRACE(request.method + " " + request.path);
            EXPECT_EQ(headerValues(request, "Authorization"), std::vector<std::string>{"Bearer tok-ann"});
            EXPECT_EQ(headerValues(request, "Content-Type"), std::vector<std::string>{"application/json"});
            // A GET must carry no length. The others must state the size of their body, which for
            // a list POST without a body is "0".
            const auto length = headerValues(request, "Content-Length");
            if (request.method == "GET") {
                EXPECT_EQ(request.path, "/api/ab");
                EXPECT_TRUE(length.empty());
                // The own client takes no compressed reply (http_service.cpp).
                EXPECT_EQ(headerValues(request, "Accept-Encoding"),
                          std::vector<std::string>{*option ? "identity" : "gzip"});
            } else {
                // Comparing with a list of one value also fails when a length is sent twice.
                EXPECT_EQ(length, std::vector<std::string>{std::to_string(request.body.size())});
            }
        }
    }
}

// A hostile server cannot make a book's pull endless or huge: a page gives at most the 100 peers
// asked for, an empty page ends the book whatever the total says, and a book is read no further
// than the page cap; the loading state ends every time.
TEST_F(AbModelTest, HostilePeerPagesAreCutAndEndTheBook) {
    const auto guid = books.personalBook("ann");
    // Builds a page with ids counted from `first`: pageOf(100, 100, n) holds h100 to h199 and
    // claims a total of n.
    const auto pageOf = [](int first, int count, long long total) {
        Json data = Json::array();
        for (int i = 0; i < count; ++i) data.push_back(peer("h" + std::to_string(first + i)));
        return Json{{"total", total}, {"data", data}}.dump();
    };
    auto model = makeModel();
    {
        QvLogCapture log;
        books.failNext("POST", "/api/ab/peers", 200, pageOf(0, 1000, 1000));
        pull(*model);
        // The page held ten times what was asked for; the surplus is dropped and the drop is
        // logged.
        EXPECT_EQ(model->currentAbPeers().size(), 100);
        EXPECT_TRUE(log.contains(u"pull ab peers: page 1 held 1000 items, the first 100 taken"_qs));
    }
    books.clearRequests();
    books.failNext("POST", "/api/ab/peers", 200, R"({"total":1000000000,"data":[]})");
    pull(*model);
    // A total of a billion promises more, but the empty page ends the reading after one request.
    EXPECT_EQ(books.requestsTo("POST", "/api/ab/peers").size(), 1u);
    EXPECT_TRUE(model->currentAbPeers().isEmpty());
    EXPECT_FALSE(model->current().abLoading.value());

    // Pages that never end: the own road keeps this quick.
    awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, u"N"_qs));
    // Five pages more than the cap are queued, each full and with new ids, so a pull without the
    // cap would show in the request count.
    for (int page = 0; page < account_pages::kMaxPages + 5; ++page)
        books.failNext("POST", "/api/ab/peers", 200, pageOf(page * 100, 100, 1000000000));
    books.clearRequests();
    pull(*model);
    EXPECT_EQ(books.requestsTo("POST", "/api/ab/peers").size(), std::size_t(account_pages::kMaxPages));
    // The cap on pages and the cap on items meet here: kMaxPages full pages give exactly kMaxItems
    // peers.
    EXPECT_EQ(model->currentAbPeers().size(), account_pages::kMaxItems);
    EXPECT_FALSE(model->current().abLoading.value());
    (void)guid;
}

// A pull that fails or reads a damaged reply leaves the book, its tags and the cache as they were,
// and the error is shown; the next good pull replaces them.
TEST_F(AbModelTest, AFailedOrMalformedPullKeepsTheBookAndItsCache) {
    personalWithPeers();
    auto model = makeModel();
    pull(*model);
    ASSERT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"p1", "p2"}));
    model->saveCache();
    // The own road: a reply over the limit is refused there as on the core road (HttpLimitsTest).
    awaitTask(core().mainSetLocalOption(kOptionRouteHttpThroughCore, u"N"_qs));
    QString cache;
    // The text is kept once p2 is in it; the loop below compares the cache with it character by
    // character after each fault.
    ASSERT_TRUE(eventually([this, &cache] {
        cache = awaitTask(core().mainLoadAb());
        return cache.contains(u"p2"_qs);
    }));

    struct Case {
        const char* path;
        int status;
        std::string body;
        QString error;
    };
    // 5 << 20 is 5,242,880 spaces, over the limit of 4,194,304 bytes. Between the brackets they
    // still form a valid empty array, so it is the size that gets this reply refused.
    const std::string huge = "[" + std::string(5 << 20, ' ') + "]";
    // The faults are a server error, a cut reply, a web page, an oversized reply and a total of
    // the wrong type. In the last row the peers arrive well and the tags fail, which shows that a
    // pull takes over its results together or not at all.
    const Case cases[] = {
        {"/api/ab/peers", 500, "<html>down</html>", u"HTTP 500, <html>down</html>"_qs},
        {"/api/ab/peers", 200, R"({"total":2,"data":[{"id":"p1")", u"{\"total\":2,\"data\":[{\"id\":\"p1\""_qs},
        {"/api/ab/peers", 200, "<!doctype html><title>Sign in</title>", u"<!doctype html><title>Sign in</title>"_qs},
        {"/api/ab/peers", 200, huge, u"The reply is larger than 4194304 bytes"_qs},
        {"/api/ab/peers", 200, R"({"total":"2","data":[]})", u"\"total\" is not an integer"_qs},
        {"/api/ab/tags/", 500, R"({"error":"tags unavailable"})", u"tags unavailable"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        books.failNext("POST", c.path, c.status, c.body);
        awaitTask(model->pullAb(ForcePullAb::current));
        EXPECT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"p1", "p2"}));
        // Tags are checked along with the peers, since a pull that failed halfway could otherwise
        // have replaced one and not the other.
        EXPECT_EQ(model->currentAbTags(), QStringList{u"a"_qs});
        EXPECT_TRUE(model->abPullError().contains(c.error)) << model->abPullError().toStdString();
        EXPECT_FALSE(model->current().abLoading.value());
        EXPECT_EQ(awaitTask(core().mainLoadAb()), cache);
    }
    // Asking for ann's personal book again gives the same book, so p3 joins p1 and p2.
    books.addPeer(books.personalBook("ann"), peer("p3"));
    awaitTask(model->pullAb(ForcePullAb::current));
    EXPECT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"p1", "p2", "p3"}));
    // A good pull also clears the error that the last fault left behind.
    EXPECT_TRUE(model->abPullError().isEmpty());
}

// The legacy book keeps its peers when the server refuses the pull or sends a damaged document.
TEST_F(AbModelTest, AFailedOrDamagedLegacyPullKeepsTheBook) {
    books.setLegacyMode(true);
    books.setLegacyDocument("ann", Json{{"tags", {"a"}}, {"peers", Json::array({peer("l1"), peer("l2")})}});
    auto model = makeModel();
    pull(*model);
    ASSERT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"l1", "l2"}));
    // Peers and tags in this document are well formed; only the colours are wrong, an array where
    // an object belongs. The document travels as a text in "data", and the checks expect it to be
    // refused whole, so neither peer "x" nor tag "b" may appear.
    const std::string damagedColours =
        Json{{"data", Json{{"tags", {"b"}}, {"peers", Json::array({peer("x")})}, {"tag_colors", "[1]"}}.dump()}}.dump();
    // Two refusals with bodies that explain nothing, "null" and an empty one, are followed by the
    // damaged colours and a reply that breaks off after "data".
    const std::pair<int, std::string> faults[] = {{500, "null"}, {503, ""}, {200, damagedColours}, {200, "{\"data\":"}};
    for (const auto& [status, body] : faults) {
        SCOPED_TRACE(body);
        books.failNext("GET", "/api/ab", status, body);
        awaitTask(model->pullAb(ForcePullAb::current));
        EXPECT_EQ(ids(model->currentAbPeers()), (std::vector<std::string>{"l1", "l2"}));
        EXPECT_EQ(model->currentAbTags(), QStringList{u"a"_qs});
        // Even a refusal without an explanation must leave some error text, or the user would take
        // the old peers for fresh ones.
        EXPECT_FALSE(model->abPullError().isEmpty());
    }
}
