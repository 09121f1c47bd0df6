#pragma once

#include <QWidget>

class QLineEdit;

namespace kelvra {

class APIKeyRowModel;
class DesignEnvironment;
class PlatformButton;
class SymbolView;
class ThemedLabel;
class ToneLabel;

// One provider's API key in the settings' key section: the provider's name with the key state
// ("Ready" or "No key saved"), a masked field titled "Paste <name> API key" with "Save" and,
// while a key is stored, "Remove"; below, "Key saved." after an accepted save or the key store's
// reason after a refused one.
//
// The field never shows or speaks its text: it is a password field (dots on screen and in any
// screenshot, no copy, an accessible value of dots only, input methods told the text is
// sensitive), it is emptied as soon as "Save" hands its text to the model, and Return saves
// nothing. Parts are named "api-key-<part>-<provider id>": field, save, remove, status, saved,
// failure.
class APIKeyRow : public QWidget {
    Q_OBJECT
public:
    // The model must outlive the row.
    APIKeyRow(const DesignEnvironment& design, APIKeyRowModel& model, QWidget* parent = nullptr);

    APIKeyRowModel& model() const { return model_; }
    QLineEdit* field() const { return field_; }

private:
    void refresh();
    void refreshSaveEnabled();

    const DesignEnvironment& design_;
    APIKeyRowModel& model_;
    ThemedLabel* title_;
    SymbolView* readyMark_;
    ToneLabel* status_;
    QLineEdit* field_;
    PlatformButton* save_;
    PlatformButton* remove_;
    ToneLabel* saved_;
    ToneLabel* failure_;
};

}  // namespace kelvra
