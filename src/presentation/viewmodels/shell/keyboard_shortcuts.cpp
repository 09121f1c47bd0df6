/*
 * Holds the shortcut texts as literal sections and entries. build() makes a new list with new
 * identifiers on each call, while catalog() calls it once and hands out that one list from then
 * on.
 */
#include "presentation/viewmodels/shell/keyboard_shortcuts.h"

namespace kelvra {

namespace {

// Draws the identifier here, so the tables below need to give only the three texts.
KeyboardShortcuts::Entry entry(const char* keys, const char* action, const char* description) {
    return {Uuid::random(), keys, action, description};
}

}  // namespace

// Identifiers take part in the comparison of sections and entries, so two builds with the same
// texts do not compare equal. Code that matches entries by identifier has to stay with one list.
std::vector<KeyboardShortcuts::Section> KeyboardShortcuts::build() {
    std::vector<Section> sections;
    sections.push_back(
        {Uuid::random(),
         "Boards & Search",
         {entry("Ctrl+N", "New Knowledge Map", "Create a new, empty board and open it as a tab."),
          entry("Ctrl+W", "Close Board",
                "Close the active board tab (the board is kept in the sidebar library)."),
          entry("Ctrl+F", "Search", "Open the search overlay to find any concept across your boards."),
          entry("Ctrl+1\u2026Ctrl+8", "Go to Board", "Switch to the 1st\u20138th open board tab.")}});
    sections.push_back(
        {Uuid::random(),
         "Selected Node",
         {entry("Ctrl+Backspace", "Delete Node",
                "Delete the selected concept and its sub-concepts (asks to confirm)."),
          entry("Ctrl+D", "Duplicate Node", "Create a copy of the selected concept as a sibling.")}});
    sections.push_back({Uuid::random(),
                        "View",
                        {entry("Ctrl+E", "Show / Hide Detail Panel",
                               "Toggle the floating detail panel for the selected concept.")}});
    sections.push_back({Uuid::random(),
                        "Other",
                        {entry("Ctrl+,", "Open Settings", "Desktop standard \u2014 opens this window."),
                         entry("Ctrl+Z", "Undo (in-canvas)",
                               "Undo a recent delete or rename via the on-canvas toast (no menu item).")}});
    return sections;
}

// Returned by reference to a function-local static, so the identifiers stay the same between calls
// and callers may keep the reference.
const std::vector<KeyboardShortcuts::Section>& KeyboardShortcuts::catalog() {
    static const std::vector<Section> sections = build();
    return sections;
}

}  // namespace kelvra
