#pragma once

// The simulated software update: the update check announces a release page and the SHA-256
// digest of its file; a downloader copies the configured local file ("update_file") into the
// stand-in's home, at "download_rate" bytes per second when set, and checks it against the
// announced digest before it reports the download complete. "update-me" runs only a download whose
// file still has that digest. Nothing is fetched from a network and nothing is run.

#include <optional>
#include <string>

namespace standin {

void registerUpdateOperations();

// The answer for the "common" keys "download-file-…" and "download-data-…"; nullopt for other keys.
std::optional<std::string> updateCommon(const std::string& key);
// Handles the "common" keys "download-new-version", "cancel-downloader", "remove-downloader" and
// "update-me"; false for other keys. Throws CoreFailure when "update-me" names no verified file.
bool setUpdateCommon(const std::string& key, const std::string& value);

} // namespace standin
