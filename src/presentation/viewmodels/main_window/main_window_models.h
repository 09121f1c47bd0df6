#pragma once
// The models the main window's views bind to; each must outlive the views.

namespace kelvra {

class AccountSheetsModel;
class MainWindowModel;
class TeachMeEntryModel;
class UndoToastModel;

struct MainWindowModels {
    MainWindowModel& window;
    AccountSheetsModel& accounts;
    TeachMeEntryModel& teachMe;
    UndoToastModel& undo;
};

}  // namespace kelvra
