#pragma once

// One round of every save the program makes at shut-down (and the favorites store's own saves),
// each file given the content of a generation number, and the check that every file on disk is
// one whole generation. Shared by the save-loop helper process and the test that kills it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"

namespace tarvo::saveround {

// The folders under one root: "program" (plugin.ini, Tarvo.ini), "start" (the lists and the
// data tree) and "config" (the per-user configuration folder, unused while "program" can be
// written).
AppFolders FoldersUnder(const std::filesystem::path& root);

// The program folder's plugin.ini with two site sections.
void WritePluginFile(const std::filesystem::path& root);

// The start-up steps that read what the saves write, in the program's order; its leftover
// removal runs among them.
std::unique_ptr<AppState> StartUp(const std::filesystem::path& root);

// Gives every saved file the content of generation g and writes them with the core's savers:
// AppState::SaveAll, then the thumbnail set, its cover, the favorites folder (forced) and the
// album password file. Returns the texts of the steps that failed.
std::vector<std::string> SaveGeneration(AppState& state, std::uint64_t generation);

struct FolderCheck {
    std::vector<std::string> problems;                 // empty when every file is whole
    std::map<std::string, std::uint64_t> generations;  // per file that names one
};

// Reads every saved file with the core's loaders and checks that each is one whole generation:
// its content is exactly what SaveGeneration writes for the generation it names, and that
// generation is at most newestGeneration. A picture must be byte for byte one of the pictures
// a generation writes under its name.
FolderCheck CheckFiles(const std::filesystem::path& root, std::uint64_t newestGeneration);

// The program's temporary files anywhere below root.
std::vector<std::filesystem::path> TemporaryFilesUnder(const std::filesystem::path& root);

}  // namespace tarvo::saveround
