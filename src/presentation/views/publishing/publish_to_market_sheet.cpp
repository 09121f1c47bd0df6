/*
 * Shows a course's publishing state as a sheet with a header, a drafting row, a progress block and
 * a scrolled body, where a form gives way to a success view. Edits travel from the fields to
 * CoursePublishingModel through its setters, and its publishingChanged signal brings the whole
 * state back through refresh, so handlers and writers have to keep that circle from feeding
 * itself. A run is started and cancelled in the model, while closing goes through a flag in the
 * status model. The sheet works out its own height and resizes the window around it from a queued
 * call. The poster picture is loaded by a separate widget that paints a plain fill until it has an
 * image.
 */
#include "presentation/views/publishing/publish_to_market_sheet.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "domain/repositories/image_store.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_check_box.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/publishing/course_publishing_model.h"
#include "presentation/views/qt_text.h"

namespace kelvra {

namespace {

using qt_text::q;

// Trims white space other than line breaks from both ends.
QString trimmedExceptLineBreaks(const QString& text) {
    // Line breaks do not count as blank, so a text of three spaces trims to nothing, while a
    // space, a line break and a space trim to the line break, which canPublish takes as a title
    // that is not empty.
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    // Both loops stop when start meets end, so an empty or wholly blank text reads no character
    // outside the string and comes out as mid(start, 0), an empty string.
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// Plain text format makes Qt show any markup in a model's message as typed instead of rendering
// it. Wrapping is on for every caption, so callers that need a single line, such as the percentage
// and the formats, turn it off again afterwards.
ThemedLabel* caption(const DesignEnvironment& design, const QString& text, QWidget* parent,
                     TypographyToken token = TypographyToken::caption,
                     ThemeColor color = &SVTheme::textSecondary) {
    auto* label = new ThemedLabel(design, text, token, color, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A plain-text label in a status colour (red, green), shaded to stay readable on the sheet.
QLabel* toneLabel(const DesignEnvironment& design, TypographyToken token, ThemeColor tone, QWidget* parent,
                  std::optional<QFont::Weight> weight = std::nullopt) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    svFont(design, label, token, weight);
    // The callback holds `design` by reference and `label` by pointer, so both must still exist
    // whenever it runs. The label is also handed over as the object the callback belongs to.
    followDesignEnvironment(design, label, [&design, label, tone] {
        const SVTheme& theme = design.theme();
        QPalette p = label->palette();
        // The tone is fitted to the sheet's own background, not used as the theme gives it. The
        // last argument is the contrast to keep, higher here for text than the 3.0 that
        // followTheme asks for the fields' edges.
        p.setColor(QPalette::WindowText, legibleOn(theme.*tone, theme.solvarineBackground, 4.6));
        label->setPalette(p);
    });
    return label;
}

// QLineEdit::setText moves the cursor to the end and drops the selection and the undo history. As
// refresh can run while the user is typing in the middle of a field, a text that is already there
// has to be left alone.
void setTextIfChanged(QLineEdit* edit, const std::string& value) {
    const QString text = q(value);
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

// ---- the thumbnail

PosterThumbnail::PosterThumbnail(const DesignEnvironment& design, std::shared_ptr<ImageStore> images,
                                 QThreadPool* pool, QWidget* parent)
    : QWidget(parent), design_(design), images_(std::move(images)), load_(pool) {
    setObjectName(QStringLiteral("publish-poster-thumbnail"));
    setFixedSize(kWidth, kHeight);
    // paintEvent reads the theme while it paints, so a repaint is enough to pick up a new fill
    // colour.
    followDesignEnvironment(design_, this, [this] { update(); });
}

// The length is checked first, in bytes, so an oversized address is not parsed at all. Strict
// parsing refuses malformed addresses instead of mending them. A bare path such as /p.png has no
// scheme and no host, so it fails too.
bool PosterThumbnail::isRequestable(const std::string& address) {
    if (address.empty() || address.size() > std::size_t(kMaxAddressLength)) return false;
    const QUrl url(q(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void PosterThumbnail::setAddress(const std::string& address) {
    // The same address again returns without a new load and without settled(). refresh relies on
    // this, as it passes the address each time it runs with a ready poster; it also means that a
    // failed load is not tried again until the address changes.
    if (address == address_) return;
    address_ = address;
    // The old picture goes before the new load starts, so the poster of an earlier address does
    // not stand in for the new one. A null image is what makes paintEvent draw the fill.
    image_ = QImage();
    update();
    // With nothing to load, a load still running for the previous address has to be cancelled, or
    // its picture could arrive under the new address. settled() is emitted here from inside
    // setAddress, so a listener must be connected before the call.
    if (!images_ || !isRequestable(address)) {
        load_.cancel();
        emit settled();
        return;
    }
    // The first function works on its own copies of the store pointer and the address and does not
    // touch the widget, so it can run on a pool thread, and the shared pointer keeps the store
    // alive meanwhile. Members are written in the second function.
    load_.start(
        this,
        [images = images_, address](std::stop_token stop) {
            // Missing bytes and bytes that cannot be decoded both end in a null image. That is
            // returned as an ordinary result, so the caller sees the fill, not an error. QImage,
            // unlike QPixmap, may be used outside the GUI thread.
            QImage image;
            if (auto bytes = images->data(ImageSource::remote(address), stop))
                image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), qsizetype(bytes->size()));
            return image;
        },
        [this](TaskResult<QImage> result) {
            // A failed result leaves image_ null, as setAddress cleared it. settled() follows in
            // either case, so it says that the attempt is over, not that there is a picture.
            if (result.ok()) image_ = std::move(result).value();
            update();
            emit settled();
        });
}

void PosterThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(clip);
    if (image_.isNull()) {
        QColor fill = design_.theme().textSecondary;
        // The factor is applied to the colour's own alpha, so a translucent theme colour gets
        // fainter still: 1.0 becomes 0.15 and 0.6 becomes 0.09.
        fill.setAlphaF(0.15 * fill.alphaF());
        p.fillRect(rect(), fill);
        return;
    }
    // Fills the frame, cropping what overflows.
    const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // The picture is centred, so the overflow is cut equally on both sides. In a 100 by 100 frame
    // a 400 by 200 image scales to 200 by 100, x is (100 - 200) / 2 = -50 and y is 0, which hides
    // 50 at the left and 50 at the right.
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    p.drawImage(target, image_);
}

// ---- the sheet

bool PublishToMarketSheet::canPublish(const CoursePublishingModel& model) {
    // One rule serves two places: refresh enables the Publish button by it, and the button's
    // handler asks it again. The price counts as soon as acceptedPriceCents gives a value,
    // whatever the amount, and at least one concept must be included.
    const auto& s = model.publishing();
    return !s.publishBusy && !trimmedExceptLineBreaks(q(s.publishTitle)).isEmpty() &&
           CoursePublishingModel::acceptedPriceCents(s.publishPrice).has_value() &&
           s.publishIncludedCount >= 1;
}

QString PublishToMarketSheet::percentText(double progress) {
    const double percent = progress * 100.0;
    // The cast cuts the fraction off, so 0.999 gives 99% and 100% waits until the progress really
    // reaches 1. Converting NaN or infinity to an integer is undefined in C++, so those show as
    // 0%.
    const long long whole = std::isfinite(percent) ? static_cast<long long>(percent) : 0;
    return QString::number(whole) + QLatin1Char('%');
}

std::string PublishToMarketSheet::thumbnailAddress(const std::string& baseURL,
                                                   const std::string& posterAddress) {
    // The parts are joined as they are, with no slash added or removed, so they must fit together
    // already. A result that is not an absolute http or https address is turned down later by
    // PosterThumbnail::isRequestable.
    return baseURL + posterAddress;
}

// Adding the control to the box's layout makes the box its parent, whatever parent it was created
// with, so showing, hiding or deleting the box takes the control along. Callers may append more to
// the returned box through its layout.
QWidget* PublishToMarketSheet::labelled(const QString& label, QWidget* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(caption(design_, label, box));
    column->addWidget(control);
    return box;
}

void PublishToMarketSheet::close() {
    // This only lowers the flag in the status model; the widget neither hides nor deletes itself
    // here. Within this class the name also hides QWidget::close().
    status_.setShowPublishSheet(false);
}

PublishToMarketSheet::PublishToMarketSheet(const DesignEnvironment& design, Models models, Services services,
                                           QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(models.publishing),
      status_(models.status),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("publish-to-market-sheet"));
    setAccessibleName(QStringLiteral("Export to Market"));
    setFixedWidth(kWidth);
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);

    // Each builder appends to `outer`, so the order of these calls is the order on the sheet from
    // top to bottom. followTheme and refresh have to come after them, because both use widgets
    // that the builders create.
    buildHeader(*outer);
    buildDraftingRow(*outer);
    buildProgressBlock(*outer);
    buildBody(*outer);
    followTheme();
    connect(&model_, &CoursePublishingModel::publishingChanged, this, &PublishToMarketSheet::refresh);
    // The signal reports later changes only, so the state the model already holds is shown by a
    // direct call.
    refresh();
}

// Header.
void PublishToMarketSheet::buildHeader(QVBoxLayout& outer) {
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        new SymbolView(design_, QStringLiteral("square.and.arrow.up"), 16, &SVTheme::textPrimary, this));
    auto* heading = new ThemedLabel(design_, QStringLiteral("Export to Market"), TypographyToken::body,
                                    &SVTheme::textPrimary, this, QFont::DemiBold);
    header->addWidget(heading);
    header->addStretch(1);
    headerCancel_ = new PlatformButton(design_, QStringLiteral("Cancel"), {}, this);
    headerCancel_->setObjectName(QStringLiteral("publish-header-cancel"));
    headerCancel_->setLook(PlatformButton::Look::plain);
    headerCancel_->setLabelColor(&SVTheme::textSecondary);
    // During a run Cancel stops it, and the sheet stays to say how the run ended (a listing on its
    // way may be on the Market all the same); otherwise it closes the sheet.
    connect(headerCancel_, &QAbstractButton::clicked, this, [this] {
        if (model_.publishing().publishBusy)
            model_.cancelPublish();
        else
            close();
    });
    header->addWidget(headerCancel_);
    outer.addLayout(header);
}

// Drafting row.
void PublishToMarketSheet::buildDraftingRow(QVBoxLayout& outer) {
    // The row is one widget so that refresh can show or hide the spinner and its text together, by
    // whether a draft is being generated.
    drafting_ = new QWidget(this);
    drafting_->setObjectName(QStringLiteral("publish-drafting"));
    auto* draftingRow = new QHBoxLayout(drafting_);
    draftingRow->setContentsMargins(0, 0, 0, 0);
    draftingRow->setSpacing(8);
    draftingRow->addWidget(new ActivitySpinner(design_, 14, drafting_));
    draftingRow->addWidget(caption(design_, QStringLiteral("Drafting overview, category, and tags\u2026"),
                                   drafting_, TypographyToken::bodySecondary),
                           1);
    outer.addWidget(drafting_);
}

// Progress block.
void PublishToMarketSheet::buildProgressBlock(QVBoxLayout& outer) {
    progressBlock_ = new QWidget(this);
    progressBlock_->setObjectName(QStringLiteral("publish-progress"));
    auto* progressColumn = new QVBoxLayout(progressBlock_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(4);
    progressBar_ = new QProgressBar(progressBlock_);
    // A thousand steps let the bar move by tenths of a percent while the label shows whole ones:
    // 0.4567 sets the bar to 456 and the label to 45%.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(6);
    progressColumn->addWidget(progressBar_);
    auto* progressRow = new QHBoxLayout;
    progressLabel_ = caption(design_, {}, progressBlock_);
    percent_ = caption(design_, {}, progressBlock_);
    percent_->setObjectName(QStringLiteral("publish-percent"));
    // The percentage keeps to one line at its natural width, and the label beside it takes the
    // remaining room and wraps.
    percent_->setWordWrap(false);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressRow->addWidget(progressLabel_, 1);
    progressRow->addWidget(percent_);
    progressColumn->addLayout(progressRow);
    outer.addWidget(progressBlock_);
}

// Body: the form or the success view, scrolled inside the sheet when the window has no room
// for all of it.
void PublishToMarketSheet::buildBody(QVBoxLayout& outer) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("publish-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, so long texts wrap instead of running past the
    // edge, where the horizontal bar that is switched off could not reach them.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget below hands the body over to the scroll area,
    // which owns it from then on.
    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidget(body_);
    // The stretch gives the body whatever height the other rows leave. In a low window it is
    // therefore the body that shrinks and scrolls, while the header and the progress stay in view.
    outer.addWidget(scroll_, 1);
    buildForm(*bodyColumn);
    buildSuccessView(*bodyColumn);
    bodyColumn->addStretch(1);  // room the window has left over stays below the content
}

// The form.
void PublishToMarketSheet::buildForm(QVBoxLayout& bodyColumn) {
    form_ = new QWidget(body_);
    auto* rows = new QVBoxLayout(form_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    error_ = toneLabel(design_, TypographyToken::caption, &SVTheme::errorRed, form_);
    error_->setObjectName(QStringLiteral("publish-error"));
    rows->addWidget(error_);

    title_ = new QLineEdit(form_);
    title_->setObjectName(QStringLiteral("publish-title"));
    title_->setPlaceholderText(QStringLiteral("Course title"));
    title_->setAccessibleName(QStringLiteral("Title"));
    // textEdited fires for the user's typing but not for setText, so the values refresh writes
    // into the line edits do not come back to the model as edits. The other line edits below
    // depend on this too.
    connect(title_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setPublishTitle(t.toStdString()); });
    rows->addWidget(labelled(QStringLiteral("Title"), title_, form_));

    overview_ = new QPlainTextEdit(form_);
    overview_->setObjectName(QStringLiteral("publish-overview"));
    overview_->setAccessibleName(QStringLiteral("Overview"));
    overview_->setMinimumHeight(84);
    overview_->setMaximumHeight(140);
    // Tab moves on to the next field instead of putting a tab character into the overview, so the
    // form can be walked through by keyboard.
    overview_->setTabChangesFocus(true);
    // QPlainTextEdit has no signal for user edits alone; textChanged also fires when refresh calls
    // setPlainText. The comparison ends that circle, as a text just written from the model equals
    // the model's and is not sent back.
    connect(overview_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = overview_->toPlainText().toStdString();
        if (text != model_.publishing().publishOverview) model_.setPublishOverview(text);
    });
    rows->addWidget(labelled(QStringLiteral("Overview"), overview_, form_));

    auto* priceRow = new QHBoxLayout;
    priceRow->setSpacing(12);
    price_ = new QLineEdit(form_);
    price_->setObjectName(QStringLiteral("publish-price"));
    price_->setPlaceholderText(QStringLiteral("9.99"));
    price_->setAccessibleName(QStringLiteral("Price (USD)"));
    connect(price_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setPublishPrice(t.toStdString()); });
    category_ = new QLineEdit(form_);
    category_->setObjectName(QStringLiteral("publish-category"));
    category_->setPlaceholderText(QStringLiteral("Category"));
    category_->setAccessibleName(QStringLiteral("Category"));
    connect(category_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setPublishCategory(t.toStdString()); });
    priceRow->addWidget(labelled(QStringLiteral("Price (USD) \u2014 $1\u2013$50"), price_, form_), 1,
                        Qt::AlignTop);
    priceRow->addWidget(labelled(QStringLiteral("Category"), category_, form_), 1, Qt::AlignTop);
    rows->addLayout(priceRow);

    tags_ = new QLineEdit(form_);
    tags_->setObjectName(QStringLiteral("publish-tags"));
    tags_->setPlaceholderText(QStringLiteral("comma, separated"));
    tags_->setAccessibleName(QStringLiteral("Tags"));
    connect(tags_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setPublishTags(t.toStdString()); });
    rows->addWidget(labelled(QStringLiteral("Tags"), tags_, form_));

    handle_ = new QLineEdit(form_);
    handle_->setObjectName(QStringLiteral("publish-shop-handle"));
    handle_->setPlaceholderText(QStringLiteral("yourname"));
    handle_->setAccessibleName(QStringLiteral("Shop username"));
    connect(handle_, &QLineEdit::textEdited, this,
            [this](const QString& t) { model_.setPublishShopHandle(t.toStdString()); });
    // The host is read once, while the form is built. A base address without a host leaves the
    // domain empty, and the label then goes straight on to /users/.
    const QString domain = QUrl(q(services_.websiteBase)).host();
    auto* handleBox = labelled(
        QStringLiteral("Shop username \u2014 ") + domain + QStringLiteral("/users/\u2026"), handle_, form_);
    handleCaption_ = caption(design_, {}, handleBox, TypographyToken::micro);
    handleCaption_->setObjectName(QStringLiteral("publish-handle-caption"));
    // Added to the box that `labelled` returned, the caption keeps that box's spacing of 4 under
    // the field, where a row of its own would stand 12 away.
    handleBox->layout()->addWidget(handleCaption_);
    rows->addWidget(handleBox);

    counts_ = caption(design_, {}, form_, TypographyToken::micro);
    counts_->setObjectName(QStringLiteral("publish-counts"));
    rows->addWidget(counts_);

    // A function is passed instead of a font, so the font can be asked of the design anew and is
    // not fixed at the time the box is built.
    auto switchFont = [this] { return design_.font(TypographyToken::bodySecondary); };
    includeMedia_ = new ThemedCheckBox(design_, QStringLiteral("Include video/audio references"), switchFont,
                                       &SVTheme::textPrimary, form_);
    includeMedia_->setObjectName(QStringLiteral("publish-include-media"));
    // Unlike textEdited, toggled also fires when refresh changes the box through setChecked. The
    // setter then gets the value the model already has, and setChecked with an unchanged state
    // emits nothing, so the circle ends. The override box below works the same way.
    connect(includeMedia_, &QCheckBox::toggled, this, [this](bool on) { model_.setPublishIncludeMedia(on); });
    mediaCaption_ = caption(design_, {}, form_, TypographyToken::micro);
    mediaCaption_->setObjectName(QStringLiteral("publish-media-caption"));
    auto* mediaBox = new QVBoxLayout;
    mediaBox->setSpacing(2);
    mediaBox->addWidget(includeMedia_);
    mediaBox->addWidget(mediaCaption_);
    rows->addLayout(mediaBox);

    override_ = new ThemedCheckBox(design_, QStringLiteral("Update existing listing (override)"), switchFont,
                                   &SVTheme::textPrimary, form_);
    override_->setObjectName(QStringLiteral("publish-override"));
    connect(override_, &QCheckBox::toggled, this, [this](bool on) { model_.setPublishOverride(on); });
    rows->addWidget(override_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    formats_ = caption(design_, {}, form_);
    formats_->setObjectName(QStringLiteral("publish-formats"));
    formats_->setWordWrap(false);
    actions->addWidget(formats_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    busySpinner_ = new ActivitySpinner(design_, 14, form_);
    actions->addWidget(busySpinner_, 0, Qt::AlignVCenter);
    cancelRun_ = new PlatformButton(design_, QStringLiteral("Cancel"), {}, form_);
    cancelRun_->setObjectName(QStringLiteral("publish-cancel-run"));
    cancelRun_->setControlSize(PlatformButton::ControlSize::small);
    // refresh shows this button only during a run, so it has the one task of stopping it, while
    // the header's Cancel can also close the sheet.
    connect(cancelRun_, &QAbstractButton::clicked, this, [this] { model_.cancelPublish(); });
    actions->addWidget(cancelRun_, 0, Qt::AlignVCenter);
    publish_ = new PlatformButton(design_, QStringLiteral("Publish"), {}, form_);
    publish_->setObjectName(QStringLiteral("publish-publish"));
    publish_->setLook(PlatformButton::Look::prominent);
    connect(publish_, &QAbstractButton::clicked, this, [this] {
        // The button's enabled state dates from the last refresh, so the conditions are checked
        // once more against the model at the moment of the click.
        if (canPublish(model_)) model_.startPublish();
    });
    actions->addWidget(publish_, 0, Qt::AlignVCenter);
    rows->addLayout(actions);
    bodyColumn.addWidget(form_);
}

// The success view.
void PublishToMarketSheet::buildSuccessView(QVBoxLayout& bodyColumn) {
    success_ = new QWidget(body_);
    auto* done = new QVBoxLayout(success_);
    done->setContentsMargins(0, 8, 0, 8);
    done->setSpacing(12);
    successText_ =
        toneLabel(design_, TypographyToken::body, &SVTheme::successGreen, success_, QFont::DemiBold);
    successText_->setObjectName(QStringLiteral("publish-success"));
    done->addWidget(successText_);
    buildPosterRow(*done);

    auto* doneRow = new QHBoxLayout;
    auto* view = new PlatformButton(design_, QStringLiteral("View on Market"), {}, success_);
    view->setObjectName(QStringLiteral("publish-view-on-market"));
    connect(view, &QAbstractButton::clicked, this, [this] {
        // The callback may be unset, and then the click does nothing.
        if (services_.openMarket) services_.openMarket();
    });
    doneRow->addWidget(view);
    doneRow->addStretch(1);
    auto* doneButton = new PlatformButton(design_, QStringLiteral("Done"), {}, success_);
    doneButton->setObjectName(QStringLiteral("publish-done"));
    doneButton->setLook(PlatformButton::Look::prominent);
    connect(doneButton, &QAbstractButton::clicked, this, [this] { close(); });
    doneRow->addWidget(doneButton);
    done->addLayout(doneRow);
    bodyColumn.addWidget(success_);
}

// The poster row.
void PublishToMarketSheet::buildPosterRow(QVBoxLayout& done) {
    posterRow_ = new QStackedWidget(success_);
    posterRow_->setObjectName(QStringLiteral("publish-poster-row"));
    // This blank page must stay the first one added, because refresh picks it by index 0 and the
    // other pages by pointer. A stacked widget asks for the room of its largest page, so the row
    // keeps its height as the poster goes from one state to another.
    posterRow_->addWidget(new QWidget(posterRow_));  // idle: nothing

    posterGenerating_ = new QWidget(posterRow_);
    auto* generating = new QVBoxLayout(posterGenerating_);
    generating->setContentsMargins(0, 0, 0, 0);
    generating->setSpacing(4);
    auto* generatingHead = new QHBoxLayout;
    generatingHead->setSpacing(8);
    generatingHead->addWidget(new ActivitySpinner(design_, 14, posterGenerating_));
    generatingHead->addWidget(
        caption(design_, QStringLiteral("Generating course poster\u2026"), posterGenerating_), 1);
    generating->addLayout(generatingHead);
    posterStatus_ = caption(design_, {}, posterGenerating_, TypographyToken::micro);
    posterStatus_->setObjectName(QStringLiteral("publish-poster-status"));
    generating->addWidget(posterStatus_);
    generating->addWidget(
        caption(design_,
                QStringLiteral("Image generation can take a minute or two \u2014 details in Help \u2192 "
                               "Diagnostics."),
                posterGenerating_, TypographyToken::micro, &SVTheme::textTertiary));
    posterRow_->addWidget(posterGenerating_);

    posterFailed_ = new QWidget(posterRow_);
    auto* failed = new QHBoxLayout(posterFailed_);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(8);
    failed->addWidget(new SymbolView(design_, QStringLiteral("photo.badge.exclamationmark"), 16,
                                     &SVTheme::warningYellow, posterFailed_),
                      0, Qt::AlignTop);
    auto* failedText = new QVBoxLayout;
    failedText->setSpacing(2);
    failedText->addWidget(caption(
        design_, QStringLiteral("Poster pending \u2014 the Market card shows a gradient until it lands."),
        posterFailed_, TypographyToken::caption, &SVTheme::textPrimary));
    posterMessage_ = caption(design_, {}, posterFailed_, TypographyToken::micro);
    posterMessage_->setObjectName(QStringLiteral("publish-poster-message"));
    // The label's wish for width is ignored, so a message with a long unbroken word cannot push
    // the row wider than the fixed sheet; the label takes the width it is given.
    posterMessage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    failedText->addWidget(posterMessage_);
    failed->addLayout(failedText, 1);
    auto* retry = new PlatformButton(design_, QStringLiteral("Retry"), {}, posterFailed_);
    retry->setObjectName(QStringLiteral("publish-poster-retry"));
    retry->setControlSize(PlatformButton::ControlSize::small);
    // The click does not turn the page itself. The row changes when the model reports a new poster
    // state and refresh runs.
    connect(retry, &QAbstractButton::clicked, this, [this] { model_.regeneratePoster(); });
    failed->addWidget(retry, 0, Qt::AlignTop);
    posterRow_->addWidget(posterFailed_);

    posterReady_ = new QWidget(posterRow_);
    auto* ready = new QHBoxLayout(posterReady_);
    ready->setContentsMargins(0, 0, 0, 0);
    ready->setSpacing(10);
    thumbnail_ = new PosterThumbnail(design_, services_.images, services_.pool, posterReady_);
    ready->addWidget(thumbnail_);
    ready->addWidget(
        caption(design_,
                QStringLiteral("Poster ready \u2014 linked from the cloud, shown on the Market card."),
                posterReady_),
        1);
    posterRow_->addWidget(posterReady_);
    done.addWidget(posterRow_);
}

// The fields' font and edges, and the progress bar's track, follow the theme.
void PublishToMarketSheet::followTheme() {
    // The list's type is written out because the fields are of different classes, QLineEdit and
    // QPlainTextEdit, and braces alone would give the loop no common type.
    for (QWidget* field :
         std::initializer_list<QWidget*>{title_, overview_, price_, category_, tags_, handle_})
        svFont(design_, field, TypographyToken::body);
    // The fields on the field colour with an edge that keeps a contrast of 3 to 1 with the sheet
    // (non-text contrast), in the dark appearance too, and the accent edge while focused.
    followDesignEnvironment(design_, this, [this] {
        const SVTheme& t = design_.theme();
        // HexArgb keeps the alpha of a translucent colour, which the plain name() would drop from
        // the style sheet.
        const QString edge = legibleOn(t.borderHover, t.solvarineBackground, 3.0).name(QColor::HexArgb);
        for (QWidget* field :
             std::initializer_list<QWidget*>{title_, overview_, price_, category_, tags_, handle_}) {
            // The selector names class and object, as in QLineEdit#publish-title, so the rule
            // stays off child widgets such as the overview's scroll bar. It needs the object names
            // that buildForm has set by now.
            const QString selector = QString::fromLatin1(field->metaObject()->className()) +
                                     QLatin1Char('#') + field->objectName();
            // Border and padding add up to the same in both states, 1 + 3 = 2 + 2 vertically and 1
            // + 5 = 2 + 4 horizontally, so the text does not shift when the edge grows with the
            // focus. A change to one pair needs the matching change to the other.
            field->setStyleSheet(
                QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 5px; "
                               "padding: 3px 5px; selection-background-color: %5; }"
                               "%1:focus { border: 2px solid %6; padding: 2px 4px; }"
                               "%1:disabled { color: %7; }")
                    .arg(selector, t.inputBackground.name(QColor::HexArgb),
                         t.textPrimary.name(QColor::HexArgb), edge, t.accentBlueLight.name(QColor::HexArgb),
                         t.accentBlue.name(QColor::HexArgb), t.textSecondary.name(QColor::HexArgb)));
        }
    });
    // The bar's track drawn in the border colour, so it shows on a dark sheet too.
    followDesignEnvironment(design_, this, [this] {
        const SVTheme& theme = design_.theme();
        QPalette p = progressBar_->palette();
        for (auto role : {QPalette::Dark, QPalette::Mid, QPalette::Shadow})
            p.setColor(role, theme.borderHover);
        p.setColor(QPalette::Base, theme.inputBackground);
        p.setColor(QPalette::Window, theme.inputBackground);
        p.setColor(QPalette::Highlight, theme.accentBlue);
        progressBar_->setPalette(p);
        // A change of design can alter the fonts and with them the height of the rows, and refresh
        // is not connected to such changes, so the window is fitted from here as well.
        fitWindow();
    });
}

// Writes the complete state every time instead of tracking what changed, so running it twice in a
// row gives the same sheet. It can be called at any time after the builders have run.
void PublishToMarketSheet::refresh() {
    const auto& s = model_.publishing();
    drafting_->setVisible(s.generating);

    // What counts is whether there is a value, not how large it is: a run at 0.0 shows the block
    // at 0%, and no value hides it.
    progressBlock_->setVisible(s.publishProgress.has_value());
    if (s.publishProgress) {
        // Clamping keeps the value inside the bar's range, so 0.25 gives 250 and 1.2 gives 1000.
        // QProgressBar ignores a value outside its range, which would leave the bar at its old
        // place.
        progressBar_->setValue(static_cast<int>(std::clamp(*s.publishProgress, 0.0, 1.0) * 1000));
        progressLabel_->setText(q(s.publishProgressLabel));
        percent_->setText(percentText(*s.publishProgress));
    }

    // publishSuccess alone decides, so exactly one of the two views is shown, and even an empty
    // success text counts as success. The error label sits in the form and disappears with it.
    form_->setVisible(!s.publishSuccess);
    success_->setVisible(s.publishSuccess.has_value());
    // After a publish only "Done" closes the sheet.
    headerCancel_->setVisible(!s.publishSuccess);
    error_->setVisible(s.publishError.has_value());
    error_->setText(q(s.publishError.value_or("")));
    setTextIfChanged(title_, s.publishTitle);
    // setPlainText would put the cursor back to the start and clear the undo history, so it is
    // called only for a text that differs, compared in the same UTF-8 form as in the textChanged
    // handler.
    if (overview_->toPlainText().toStdString() != s.publishOverview)
        overview_->setPlainText(q(s.publishOverview));
    setTextIfChanged(price_, s.publishPrice);
    setTextIfChanged(category_, s.publishCategory);
    setTextIfChanged(tags_, s.publishTags);
    setTextIfChanged(handle_, s.publishShopHandle);
    handle_->setEnabled(!s.publishHandleLocked);
    handleCaption_->setText(
        s.publishHandleLocked
            ? QStringLiteral("\U0001F512 Set once \u2014 this is your permanent profile URL.")
            : QStringLiteral("Chosen once, permanently: 3\u201320 lowercase letters, numbers, or "
                             "underscore (no spaces)."));
    counts_->setText(
        QStringLiteral("Course includes %1 of %2 concepts \u2014 right-click a concept \u2192 Exclude from "
                       "Course to drop it (its sub-concepts go too)")
            .arg(s.publishIncludedCount)
            .arg(s.publishTotalCount));
    includeMedia_->setChecked(s.publishIncludeMedia);
    mediaCaption_->setText(s.publishIncludeMedia
                               ? QStringLiteral("Videos & audio upload to the cloud and stream for buyers.")
                               : QStringLiteral("Media excluded \u2014 buyers get text + chat only."));
    override_->setChecked(s.publishOverride);
    QStringList formats;
    for (const auto& f : s.publishFormats) formats << q(f);
    // Without formats the label would read "Formats: " with nothing after it, so it is hidden; two
    // formats A and B give "Formats: A, B".
    formats_->setVisible(!formats.isEmpty());
    formats_->setText(QStringLiteral("Formats: ") + formats.join(QStringLiteral(", ")));
    busySpinner_->setVisible(s.publishBusy);
    cancelRun_->setVisible(s.publishBusy);
    publish_->setEnabled(canPublish(model_));

    if (s.publishSuccess) successText_->setText(q(*s.publishSuccess));
    using Kind = CoursePublishingModel::PosterState::Kind;
    // The text in posterState means different things by kind: for a failed poster it is the
    // message to show, for a ready one the part of the address that follows baseURL.
    switch (s.posterState.kind) {
        case Kind::idle:
            posterRow_->setCurrentIndex(0);
            break;
        case Kind::generating:
            posterRow_->setCurrentWidget(posterGenerating_);
            posterStatus_->setVisible(!s.posterStatusLine.empty());
            posterStatus_->setText(q(s.posterStatusLine));
            break;
        case Kind::failed:
            posterRow_->setCurrentWidget(posterFailed_);
            posterMessage_->setText(q(s.posterState.text));
            break;
        case Kind::ready:
            posterRow_->setCurrentWidget(posterReady_);
            thumbnail_->setAddress(thumbnailAddress(services_.baseURL, s.posterState.text));
            break;
    }
    // Hiding the whole row is what frees its space when idle. The blank page alone would not, as
    // the stacked widget still asks for the height of its tallest page.
    posterRow_->setVisible(s.posterState.kind != Kind::idle);
    fitWindow();
}

int PublishToMarketSheet::naturalHeight() const {
    // The sheet's rows with the body at its whole height for the sheet's width, measured as if the
    // scroll bar took its room (the lines it would wrap make the body no taller than this).
    auto* outer = layout();
    // The width left for the body is the sheet's less 20 on either side and the scroll bar.
    // Wrapped texts need more lines in less width, so the height must be asked for this very
    // width.
    const int bodyWidth = kWidth - outer->contentsMargins().left() - outer->contentsMargins().right() -
                          scroll_->verticalScrollBar()->sizeHint().width();
    auto* column = body_->layout();
    const int body = column->hasHeightForWidth() ? column->totalHeightForWidth(bodyWidth)
                                                 : column->totalSizeHint().height();
    // The outer hint contains the scroll area's own hint, which Qt bounds and which says little
    // about the content, so it is taken out and the body's height put in. With hints of 400 and
    // 250 and a body of 520 the result is 400 - 250 + 520 = 670.
    return outer->sizeHint().height() - scroll_->sizeHint().height() + body;
}

int PublishToMarketSheet::heightLimit() const {
    // Never taller than the window the sheet is shown over, the sheet's own frame included.
    const QWidget* sheet = window();
    const QWidget* host = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    // kMinimumHeight is the floor under a very low host window. A sheet whose window has no parent
    // falls through to the largest int, which leaves the natural height as it is in sizeHint.
    if (host && host != sheet) return std::max(kMinimumHeight, host->height() - kFrameAllowance);
    return std::numeric_limits<int>::max();
}

QSize PublishToMarketSheet::sizeHint() const {
    // When the limit is the smaller of the two, the sheet gets less than its content needs and the
    // body scrolls.
    return QSize(kWidth, std::min(naturalHeight(), heightLimit()));
}

QSize PublishToMarketSheet::minimumSizeHint() const {
    // The minimum must not exceed the hint, or a sheet with little content would be forced taller
    // than it asks to be.
    return QSize(kWidth, std::min(kMinimumHeight, sizeHint().height()));
}

void PublishToMarketSheet::fitWindow() {
    // The window around the sheet takes the sheet's height whenever its content changes, once the
    // rows shown or hidden meanwhile have been laid out.
    updateGeometry();
    // One queued call serves all requests made before it runs, so a burst of state changes leads
    // to a single resize.
    if (fitPending_) return;
    fitPending_ = true;
    // A zero timer fires once control is back in the event loop. With `this` as its context Qt
    // drops the call if the sheet is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the early return and the resize, so a skipped fit does not block later
        // ones and a change set off by the resize can queue another.
        fitPending_ = false;
        QWidget* sheet = window();
        // There is nothing to fit when the sheet is its own window. A window not yet shown is
        // skipped as well, and showEvent asks again once it appears.
        if (sheet == this || !sheet->isVisible()) return;
        // The surrounding window's hint is used, not the sheet's, so that margins of its own
        // layout are counted. The width stays as it is.
        const int wanted = sheet->sizeHint().height();
        if (wanted != sheet->height()) sheet->resize(sheet->width(), wanted);
    });
}

void PublishToMarketSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is looked up on showing, not in the constructor, because the sheet may be placed
    // in another window after it is built.
    QWidget* sheet = window();
    if (sheet != this) {
        // The window is heard by the sheet's name.
        sheet->setWindowTitle(QStringLiteral("Export to Market"));
        sheet->setAccessibleName(QStringLiteral("Export to Market"));
    }
    // Makes up for fits that were skipped while the window was hidden.
    fitWindow();
}

}  // namespace kelvra
