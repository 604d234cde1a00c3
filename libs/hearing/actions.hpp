#pragma once
// What choosing an entry of the hearing view does, the keys that change the selected entry in
// place, the settings steps, the echoes that speak a result later, and the window's menu key.
// Project edits leave as commands to the worker; confirmations wait until it has run them.
#include <vector>

#include "hearing/screens.hpp"
#include "hearing/window.hpp"

namespace daw::hearing {

// Leaves in the window the screen that follows: this one, its parent, a new one, or none.
void perform_entry_action(HearingWindow& window, HearingScreen screen, const EntryAction& action);
// Steps a setting by +1 or -1 (Enter counts as +1). The device settings open their screen on top
// of the window's current one, which is the settings list when chosen with Enter.
void adjust_setting(HearingWindow& window, HearingSetting setting, int step);
// The in-place keys of the selected entry.
void handle_entry_keys(HearingWindow& window, HearingScreen& screen, const ListEntry& entry,
                       std::vector<InputEvent>& events);
// A parameter's new value, and the end of a note search.
void hearing_echoes(HearingWindow& window, HearingScreen& screen);
// Alt tapped alone, or F10: opens the menu, or closes it from the menu and the recent projects.
void menu_key(HearingWindow& window);

}  // namespace daw::hearing
