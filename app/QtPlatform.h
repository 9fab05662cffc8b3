#pragma once
// The Qt side of the platform hooks that the application installs at start-up.
// (They belong in platform/ui once that folder has its Qt hooks.)

namespace corvane
{

// Message boxes as application-modal QMessageBox windows that stay on top. From
// another thread the box is shown on the UI thread and the caller waits for it.
void InstallQtMessageBox();

// The hand-over to the user-interface thread: the calling thread becomes that thread;
// work carried from another thread runs in its event loop while the caller waits,
// work posted runs there later without the caller waiting.
void InstallQtUiThreadHandOver();

} // namespace corvane
