// The cinematic client's state in property slot 12 (for the module's files and its tests).
#pragma once

#include "Cinematic/Cli/CiCliScript.h"
#include "Cinematic/Cli/CinematicCli.h"

#include <memory>
#include <vector>

struct CiCliContext {
    CiCliContext();
    ~CiCliContext();

    u32                          agentId = 0;  // the cinematic agent while one exists (recorded only)
    std::unique_ptr<CiCliScript> script;       // the cinematic; null when there is none
    std::vector<u8>              transfer;     // the script bytes received so far
    bool                         transferDropped = false;  // the transfer passed CINE_TRANSFER_MAX
    // The camera of the last frame update, which an update without a cinematic reports again.
    Vec3 lastEye{};
    Vec3 lastLookAt{};
    f32  lastFov = CINE_DEFAULT_FOV;
};

CiCliContext* CinematicCliGetContext();
