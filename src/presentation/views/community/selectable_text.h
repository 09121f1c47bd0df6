#pragma once

// Read-only plain text that the user can select and copy, wrapping at word boundaries and inside
// a word too long for a line, as tall as its text at the width it gets (never cut, never
// scrolling). Other people's text: it is set as plain text, never as markup.

#include <QTextEdit>

namespace kelvra {

class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void fitHeight();
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

}  // namespace kelvra
