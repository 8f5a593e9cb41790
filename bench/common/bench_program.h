#pragma once

// The program's objects a benchmark works over, made as the start-up makes them (the shell's
// first, the program's over them) and kept until the process ends.

#include "settings/settings_manager.h"
#include "startup/program_objects.h"
#include "startup/shell_objects.h"

inline vardelo::ProgramObjects& benchProgram() {
    static auto* objects = [] {
        auto* shell = new vardelo::ShellObjects;
        vardelo::SettingsManager::useUserPrefsStore(shell->storage);
        vardelo::ProgramObjectsOptions options;
        options.shell = shell;
        return new vardelo::ProgramObjects(std::move(options));
    }();
    return *objects;
}
