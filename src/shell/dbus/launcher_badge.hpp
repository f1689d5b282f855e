#pragma once
// The count on the application's launcher icon (dock, task manager), through
// the com.canonical.Unity.LauncherEntry signal that docks and panels listen to.
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::shell {

// Shows count on the launcher entry of "<desktop_id>.desktop"; nullopt or a
// count below 1 removes it. Without a session bus nothing happens. The signal
// is flushed before returning, so an update right before exit is not lost.
// Safe from any thread.
void publish_launcher_badge(const std::string& desktop_id, std::optional<int64_t> count);

// The application URI the signal names: "application://<desktop_id>.desktop".
std::string launcher_entry_uri(const std::string& desktop_id);

}  // namespace quorvane::shell
