#pragma once

// The version check's state, kept by the main window; the installer download reads it.
struct VersionCheckState
{
    bool quiet = true;        // started automatically: no up-to-date or failure messages
    bool inProgress = false;  // a check, or the download it started, is under way
    bool forcedUpdate = false; // the last offered update is forced
};
