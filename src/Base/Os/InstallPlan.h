// The install plan: an ordered list of small reversible steps, each of which installs and
// uninstalls itself. Installing runs the plan forwards and undoes the steps already done when a
// required one fails; uninstalling builds the same plan for the installed program and undoes
// every step of the installation's scope, last to first.
//
//   CInStep          a step: flags, Install, Uninstall, and what it names (for reports and tests)
//   InPlan           the steps in order
//   InBuildPlan      the plan of an installation (with an image) or of its removal (without)
//   InRunPlan        runs a plan forwards with the scope choice
//   InReleasePlan    undoes the steps up to one and frees the plan
//
// Step kinds here: folders (removed when empty, up to the user's base folders), the program
// file, values and keys of the configuration store, .desktop files (menu and desktop entries, web
// links), and files the program writes beside itself, deleted by name at removal.
#pragma once

#include "Base/Os/OsReg.h"
#include "Base/Os/Types.h"

#include <memory>
#include <string>
#include <vector>

constexpr u32 IN_STEP_MACHINE      = 1;  // the machine's scope: its root of the store, system folders
constexpr u32 IN_STEP_USER         = 2;  // the current user's
constexpr u32 IN_STEP_OPTIONAL     = 4;  // its failure does not stop the installation
constexpr u32 IN_STEP_NOTIFY_SHELL = 8;  // an entry of the desktop folder

class CInStep {
public:
    explicit CInStep(u32 flags) : m_flags(flags) {}
    virtual ~CInStep() = default;
    CInStep(const CInStep&) = delete;
    CInStep& operator=(const CInStep&) = delete;

    // Nonzero on success. A failing step clears what it would undo, so its Uninstall does nothing.
    virtual int  Install() = 0;
    virtual void Uninstall() = 0;
    virtual const char* Kind() const = 0;    // "directory", "program", "regstring", ...
    virtual std::string Target() const = 0;  // the path, or key and value, it names

    u32 Flags() const { return m_flags; }

private:
    u32 m_flags;
};

using InPlan = std::vector<std::unique_ptr<CInStep>>;

// The steps for exePath, the program written to stagePath: the folder, the program (only with an
// image), the installation's key with "Path" and "Src" (machine then user), the menu entry and the
// web links, the desktop entry, the uninstall entry; without an image (for the removal) also the
// files the program writes in its folder. Asserts "s_registryFolder[0]".
void InBuildPlan(InPlan* plan, const char16_t* exePath, const char16_t* stagePath, const void* image, u32 imageBytes);

// Installs the steps in order, skipping machine steps once the user scope is chosen and user steps
// once the machine scope is: the first failing step of a scope chooses the other one. -1 when the
// plan ran through, else the index of the required step that failed. *scopes gets the choice.
int InRunPlan(InPlan* plan, u32* scopes);

// Uninstalls the steps from step (-1: none) back to the first, skipping those of the scope not
// chosen in scopes, then frees every step.
void InReleasePlan(InPlan* plan, int step, u32 scopes);

// The .desktop text of a program entry (Exec quoted and escaped by the desktop-entry rules) and
// of a web link; false when a value holds a control character.
bool InDesktopEntryText(std::string* out, const std::string& name, const std::string& program, const std::string& args);
bool InDesktopLinkText(std::string* out, const std::string& name, const std::string& url);
