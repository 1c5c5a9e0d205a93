/*
 * Turns a text or key of the user interface into the words to show, in French or English. The
 * stored language setting, or failing that the caller's locale, decides whether the French table
 * is asked first. A miss there, or another language, leads to the English side: a second table,
 * then patterns that carry a name in braces, then the input itself. The helpers signal "not mine"
 * with an empty string, so their order decides which one answers. Both tables are read-only once
 * built, and registration puts the same function behind a named call.
 */
#include "translate.h"

#include "service_support.h"

#include <map>
#include <string_view>

namespace standin {
namespace {

// Keys are matched whole and byte for byte, so case and punctuation count: "Cancel" gives
// "Annuler", while "cancel" misses and comes back unchanged from inEnglish. Plain English texts
// and symbolic keys such as "desk_tip" stand side by side here. A key without an entry is no
// error, since translate then falls back to English.
const std::map<std::string_view, std::string_view>& french() {
    // Built on the first call, which C++ guards against concurrent callers, and kept until the
    // program ends. Keys and values are views into string literals, which live as long as the
    // program; an entry made from a temporary string would dangle. A key listed twice silently
    // keeps just one of its entries.
    static const std::map<std::string_view, std::string_view> table{
        {"Settings", "Paramètres"},
        {"General", "Général"},
        {"Security", "Sécurité"},
        {"Network", "Réseau"},
        {"Display", "Affichage"},
        {"Account", "Compte"},
        {"About", "À propos"},
        {"Connect", "Se connecter"},
        {"Cancel", "Annuler"},
        {"OK", "OK"},
        {"Close", "Fermer"},
        {"Language", "Langue"},
        {"Theme", "Thème"},
        {"Light", "Clair"},
        {"Dark", "Sombre"},
        {"Follow System", "Suivre le système"},
        {"Default", "Par défaut"},
        {"Your Desktop", "Votre bureau"},
        {"ID", "ID"},
        {"Password", "Mot de passe"},
        {"One-time Password", "Mot de passe à usage unique"},
        {"Control Remote Desktop", "Contrôler le bureau à distance"},
        {"Recent sessions", "Sessions récentes"},
        {"Favorites", "Favoris"},
        {"Discovered", "Découverts"},
        {"Address book", "Carnet d'adresses"},
        {"Remote Desktop", "Bureau à distance"},
        {"Transfer file", "Transférer des fichiers"},
        {"Successful", "Réussi"},
        {"Failed", "Échec"},
        {"Ready", "Prêt"},
        {"Install", "Installer"},
        {"Login", "Connexion"},
        {"Logout", "Déconnexion"},
        {"Start service", "Démarrer le service"},
        {"Stop service", "Arrêter le service"},
        {"Prompt", "Invite"},
        {"Error", "Erreur"},
        {"Home", "Accueil"},
        {"Printer", "Imprimante"},
        {"Audio Input Device", "Périphérique d'entrée audio"},
        {"Recording", "Enregistrement"},
        {"Other", "Autre"},
        {"Start", "Démarrer"},
        {"Stop", "Arrêter"},
        {"Status", "Statut"},
        {"Update", "Mettre à jour"},
        {"Download", "Télécharger"},
        {"Set Password", "Définir le mot de passe"},
        {"Confirmation", "Confirmation"},
        {"Remove", "Supprimer"},
        {"Change Password", "Modifier le mot de passe"},
        {"Username", "Nom d'utilisateur"},
        {"Weak", "Faible"},
        {"Medium", "Moyen"},
        {"Strong", "Fort"},
        {"digit", "chiffre"},
        {"uppercase", "majuscule"},
        {"lowercase", "minuscule"},
        {"length>=8", "au moins 8 caractères"},
        {"The confirmation is not identical.", "La confirmation n'est pas identique."},
        {"desk_tip", "D'autres peuvent se connecter à ce bureau avec cet ID et ce mot de passe."},
        {"install_tip", "Installez le programme pour un accès à distance complet à cet ordinateur."},
        {"empty_recent_tip", "Aucune session récente. Connectez-vous à un ordinateur et il apparaîtra ici."},
        {"connecting_status", "Connexion au réseau..."},
        {"not_ready_status", "Pas prêt. Veuillez vérifier votre connexion"},
        {"setup_server_tip", "configurez votre propre serveur pour une connexion plus rapide"},
        {"Slogan_tip", "Votre ordinateur à portée de main, où que vous soyez."},
        {"Invalid format", "Format non valide"},
        {"More", "Plus"},
        {"Copied", "Copié"},
        {"or", "ou"},
        {"Version", "Version"},
        {"Build Date", "Date de compilation"},
        {"Fingerprint", "Empreinte"},
        {"Privacy Statement", "Déclaration de confidentialité"},
        {"Website", "Site web"},
        {"View camera", "Voir la caméra"},
        {"Terminal (beta)", "Terminal (bêta)"},
        {"TCP tunneling", "Tunnel TCP"},
        {"Enter Remote ID", "Saisissez l'ID distant"},
        {"Permissions", "Autorisations"},
        {"Custom", "Personnalisé"},
        {"Screen Share", "Partage d'écran"},
        {"Full Access", "Accès complet"},
        {"Enable keyboard/mouse", "Autoriser le clavier et la souris"},
        {"Enable remote printer", "Autoriser l'imprimante distante"},
        {"Enable clipboard", "Autoriser le presse-papiers"},
        {"Enable file transfer", "Autoriser le transfert de fichiers"},
        {"Enable audio", "Autoriser l'audio"},
        {"Enable camera", "Autoriser la caméra"},
        {"Enable terminal", "Autoriser le terminal"},
        {"Enable TCP tunneling", "Autoriser le tunnel TCP"},
        {"Enable remote restart", "Autoriser le redémarrage à distance"},
        {"Enable recording session", "Autoriser l'enregistrement de la session"},
        {"Enable blocking user input", "Autoriser le blocage des saisies de l'utilisateur"},
        {"Enable remote configuration modification", "Autoriser la modification de la configuration à distance"},
        {"Add ID", "Ajouter un ID"},
        {"Tags", "Étiquettes"},
        {"Untagged", "Sans étiquette"},
        {"share_warning_tip", "Toute personne qui peut lire ce carnet d'adresses partagé peut utiliser ce mot de passe."},
    };
    // Handing out a const reference avoids copying the map, and since nothing changes it after it
    // is built, lookups from several threads need no lock.
    return table;
}

// The English texts of the keys that are not themselves English.
const std::map<std::string_view, std::string_view>& english() {
    // A symbolic key needs an entry here, or inEnglish hands the raw key to the user: "ScrollAuto"
    // reads "Scroll automatically" only because it is listed. A key that already is its English
    // text, such as "Cancel", needs none. Long texts are split into adjacent literals that the
    // compiler joins without a gap, so the blank at the end of a piece has to stay.
    static const std::map<std::string_view, std::string_view> table{
        {"desk_tip", "Others can connect to this desktop with this ID and password."},
        {"default_proxy_tip",
         "The proxy address as host:port, optionally with its scheme (socks5://, http:// or https://)."},
        {"outgoing_only_desk_tip", "This edition connects to other computers; they cannot connect to it."},
        {"install_tip", "Install the program for full remote access to this computer."},
        {"id_input_tip", "Enter an ID, an IP address, or a domain name with an optional port (domain:port)."},
        {"setup_server_tip", "set up your own server for a faster connection"},
        {"empty_recent_tip", "No recent sessions yet. Connect to a computer and it shows here."},
        {"empty_favorite_tip", "No favourite peers yet. Add one from a peer's menu."},
        {"empty_lan_tip", "No peers found on the local network."},
        {"empty_address_book_tip", "The address book is empty."},
        {"connecting_status", "Connecting to the network..."},
        {"not_ready_status", "Not ready. Please check your connection"},
        {"powered_by_me", "Powered by Kestrune"},
        {"Slogan_tip", "Your computer within reach, wherever you are."},
        {"ScrollAuto", "Scroll automatically"},
        {"ScrollEdge", "Scroll at the edges"},
        {"JumpLink", "Open link"},
        {"length>=8", "At least 8 characters"},
        {"port-forward-mux-tip", "Carry all forwarded ports of a peer over one connection"},
        {"texture_render_tip", "Draw the remote screen with the graphics card"},
        {"d3d_render_tip", "Use Direct3D to draw the remote screen"},
        {"relay-fallback-delay-tip", "How long to try a direct connection before the relay is used"},
        {"sync-clipboard-between-sessions-tip", "Share the clipboard between the open sessions"},
        {"accept_and_elevate_btn_tooltip",
         "Accept the connection and elevate the permissions of the program"},
        // Session dialogs and messages.
        {"verify_quorvane_password_tip", "Please enter the password of the remote computer's account."},
        {"verification_tip", "A verification code has been sent to the registered email address, enter it to "
                             "continue logging in."},
        {"enter-2fa-title", "Two-factor authentication"},
        {"request_elevation_tip", "You can also ask for elevation if there is someone on the remote side."},
        {"elevation_username_tip", "Enter user name or domain\\user name"},
        {"wait_accept_uac_tip", "Please wait for the remote user to accept the UAC dialog."},
        {"still_click_uac_tip", "The remote user still has to click OK on the UAC window."},
        {"elevated_foreground_window_tip",
         "The current window of the remote desktop needs higher privilege to operate, so the mouse and "
         "keyboard cannot be used for now. You can ask the remote user to minimise the current window, or "
         "ask for elevation."},
        {"remote_restarting_tip", "The remote device is restarting, please close this message box and "
                                  "connect again with the permanent password after a while."},
        {"display_is_plugged_out_msg", "The display is plugged out, switching to the first display."},
        {"network_error_tip", "Please check your network connection, then click retry."},
        {"relay_hint_tip", "A direct connection may not be possible; you can try to connect via relay."},
        {"note-at-conn-end-tip", "Ask for a note at the end of the connection"},
        {"dont-show-again-tip", "Don't show this again"},
        {"one-way-file-transfer-tip", "One-way file transfer is enabled on the controlled side."},
        {"identical_file_tip", "This file is identical with the peer's one."},
        {"print-incoming-job-confirm-tip",
         "You received a print job from the remote. Do you want to print it on your side?"},
        {"use-the-default-printer-tip", "Use the default printer"},
        {"use-the-selected-printer-tip", "Use the selected printer"},
        {"save-settings-tip", "Save settings"},
        {"screenshot-action-tip", "Please select how to continue with the screenshot."},
        {"terminal-admin-login-tip",
         "Please input the administrator user name and password of the controlled side."},
        {"preset_password_warning",
         "This customized edition comes with a preset password. Anyone knowing this password could gain full "
         "control of your device. If you did not expect this, uninstall the software immediately."},
        {"remove-preset-password-warning", "Removing the preset password is recommended."},
        {"rel-mouse-not-supported-peer-tip", "Relative mouse mode is not supported by the connected peer."},
        {"rel-mouse-not-ready-tip", "Relative mouse mode is not ready yet, please try again."},
        {"rel-mouse-lock-failed-tip", "Failed to lock the cursor. Relative mouse mode has been disabled."},
        {"rel-mouse-permission-lost-tip",
         "Keyboard permission was revoked. Relative mouse mode has been disabled."},
        // The session toolbar.
        {"wayland-keyboard-input-disabled-tip", "Keyboard input to this Wayland desktop needs your consent"},
        {"wayland-keyboard-input-consent-tip", "The remote desktop runs on Wayland, where typing text needs "
                                               "permission on the remote side. Continue?"},
        {"remember-wayland-keyboard-choice-tip", "Remember my choice for this device"},
        {"wayland-keyboard-input-reset-choice-tip", "Forget the Wayland keyboard choice"},
        {"screenshot-merged-screen-not-supported-tip",
         "A screenshot of all displays at once is not supported. Please switch to one display."},
        {"resolution_original_tip", "Original resolution"},
        {"resolution_fit_local_tip", "Fit local resolution"},
        {"resolution_custom_tip", "Custom resolution"},
        {"swap-left-right-mouse", "Swap left and right mouse buttons"},
        // Settings pages.
        {"allow-remote-toolbar-docking-any-edge", "Allow docking the remote toolbar at any edge"},
        {"printer-os-requirement-tip", "Sending print jobs needs a newer operating system."},
        {"auto-print-tip", "Print automatically"},
        {"keep-awake-during-outgoing-sessions-label", "Keep the screen awake during outgoing sessions"},
        {"keep-awake-during-incoming-sessions-label", "Keep the screen awake during incoming sessions"},
        {"allow-only-conn-window-open-tip", "Allow connections only while the window is open"},
        {"auto_disconnect_option_tip", "Close incoming sessions after user inactivity"},
        {"show_monitors_tip", "Show monitors in the toolbar"},
        {"password-hidden-tip", "A permanent password is set (hidden)."},
        {"preset-password-in-use-tip", "A preset password is in use."},
        {"whitelist_tip", "Only the listed IP addresses may connect."},
        {"id_whitelist_tip", "Only the listed IDs may connect."},
        {"websocket_tip", "Connect over WebSocket; only the relay is used."},
        {"server-oss-not-support-tip", "Not every server supports this."},
        {"logout_tip", "Are you sure you want to log out?"},
        {"pull_group_failed_tip", "Failed to refresh the groups"},
        {"pull_ab_failed_tip", "Failed to refresh the address book"},
        {"ab_web_console_tip", "More in the web console"},
        {"exceed_max_devices", "The address book has reached its device limit"},
        {"upgrade_quorvane_server_pro_to_{1.1.10}_tip",
         "Please upgrade the account server to version 1.1.10 or later"},
        // Settings dialogs.
        {"id_change_tip",
         "The new ID begins with a letter and holds 6 to 16 letters, digits, dashes or underscores."},
        {"whitelist_sep", "Separate the entries with commas, semicolons, blanks or line breaks."},
        {"whitelist_cidr_tip",
         "An entry is an IPv4 or IPv6 address, optionally with a prefix length (10.0.0.0/8)."},
        {"id_whitelist_wildcard_tip", "Entries may hold wildcard characters such as *."},
        {"id_whitelist_caveat_tip", "Only the IDs listed here may connect to this computer."},
        {"enable-2fa-title", "Enable two-factor authentication"},
        {"enable-2fa-desc",
         "Scan the code with an authenticator app, or type the key below into it; then enter the "
         "code the app shows."},
        {"wrong-2fa-code", "The code is wrong or has expired."},
        {"enable-bot-desc", "Enter the token of the bot that is to deliver your two-factor codes."},
        {"cancel-2fa-confirm-tip",
         "Turn two-factor authentication off? The trusted devices are forgotten too."},
        {"cancel-bot-confirm-tip", "Remove the bot?"},
        {"invalid_http", "must begin with http:// or https://"},
        {"share_warning_tip", "Everyone who may read this shared address book can use this password."},
        // Port forwarding.
        {"not_close_tcp_tip", "Keep this window open while you use the tunnel"},
        // Installation and update.
        {"agreement_tip", "By starting the installation, you accept the license agreement."},
        {"download-new-version-failed-tip", "Download failed. You can retry, or click \"Download\" to "
                                            "download from the release page and upgrade manually."},
        {"terminal-clipboard-write-tip",
         "A program in the remote terminal wants to copy text to your clipboard."},
    };
    return table;
}

// "new-version-of-{NAME}-tip": the new-version notice for that application name.
std::string newVersionTip(const std::string& name) {
    constexpr std::string_view prefix = "new-version-of-{", suffix = "}-tip";
    // The fixed parts take 16 and 5 characters, so a name of 21 or fewer has nothing between the
    // braces and is turned down, as "new-version-of-{}-tip" is. The empty result tells inEnglish
    // to try the next pattern.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return {};
    // Cuts out what lies between the fixed parts: "new-version-of-{Foo}-tip" has 24 characters, so
    // 24 - 16 - 5 = 3 are taken from position 16, giving "A new version of Foo is available".
    return "A new version of " + name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()) +
           " is available";
}

// "{NAME}-to-update-tip" and the texts that only name the application in braces ("Downloading
// {NAME}", "{NAME} Update", "Install {NAME} Printer"): the name without its braces.
std::string namedText(const std::string& name) {
    const auto open = name.find('{');
    // Searching from the opening brace on skips a stray '}' before it, so close always lies behind
    // open and the length taken below cannot go negative. When there is no '{', the search starts
    // at npos and finds nothing either.
    const auto close = name.find('}', open);
    // Both braces are required: "Open {Foo" is left alone here and reaches the user unchanged.
    // Only the first pair counts; later braces stay in the text.
    if (open == std::string::npos || close == std::string::npos) return {};
    const std::string app = name.substr(open + 1, close - open - 1);
    // Rebuilding the whole key around the name makes this match only when the brace opens the text
    // and nothing but the fixed ending follows. It has to come before the general case, which
    // would turn "{Foo}-to-update-tip" into "Foo-to-update-tip" instead of a question.
    if (name == "{" + app + "}-to-update-tip")
        return "Do you want to update " + app + " now? The program closes and the new version starts.";
    // For "Install {Foo} Printer" open is 8 and close is 12: the parts are "Install ", "Foo" and "
    // Printer", joined as "Install Foo Printer". The words around the braces are kept as given, so
    // this suits texts that already are English.
    return name.substr(0, open) + app + name.substr(close + 1);
}

// "Continue with {PROVIDER}": the label of an identity provider's login button.
std::string continueWith(const std::string& name) {
    constexpr std::string_view prefix = "Continue with {", suffix = "}";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return {};
    return "Continue with " + name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// The English text of a key, or of a text that names something in braces; any other text as it is.
std::string inEnglish(const std::string& name) {
    // The table goes first because a listed key may hold braces itself: the one with {1.1.10} has
    // a full sentence here, while namedText would merely strip its braces. Such a key matches as a
    // whole, version included, so the key and the version named in its text have to change
    // together. The view is copied into a string because the conversion is not implicit.
    if (const auto it = english().find(name); it != english().end()) return std::string(it->second);
    // Has to run before namedText, which accepts any text with a pair of braces and would turn
    // "new-version-of-{Foo}-tip" into "new-version-of-Foo-tip".
    if (auto tip = newVersionTip(name); !tip.empty()) return tip;
    if (auto text = namedText(name); !text.empty()) return text;
    if (auto label = continueWith(name); !label.empty()) return label;
    // Unknown input is not reported: it comes back as it was, and an empty name stays empty. This
    // is how plain English texts get through without an entry, but a mistyped key shows up on
    // screen in the same way.
    return name;
}

} // namespace

// The result is a fresh string that the caller owns, whichever table or pattern supplied it. The
// locale serves only as a fallback for the stored setting and may be empty, in which case the text
// is English.
std::string translate(const std::string& name, const std::string& locale) {
    // Read anew on every call, with nothing kept between calls, so a changed setting takes effect
    // with the next text asked for.
    std::string language = stores().local.get("lang");
    // An explicit choice beats the locale: with "en" stored and the locale "fr_FR" the text is
    // English, while "default" or no setting with the same locale gives French.
    if (language.empty() || language == "default") language = locale;
    // A prefix test, so "fr", "fr_FR" and "fr-CA" all count; it is case-sensitive, and "FR" does
    // not. A missing entry is not the end: "whitelist_tip" has no French text and goes on to
    // inEnglish, which gives "Only the listed IP addresses may connect."
    if (language.starts_with("fr"))
        if (const auto it = french().find(name); it != french().end()) return std::string(it->second);
    // Without a French text a key still reads as English, never as the key itself.
    return inEnglish(name);
}

void registerTranslateOperations() {
    // Argument 0 is the text or key and argument 1 the locale. Both are strings, so swapping them
    // would still compile and would look up the locale as if it were a text. The handler captures
    // nothing and so depends on no object's lifetime.
    serveCall("translate",
              [](const Args& args) { return Json(translate(argText(args, 0), argText(args, 1))); });
}

} // namespace standin
