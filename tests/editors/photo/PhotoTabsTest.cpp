/*
 * Tests the photo editor's tabs through a whole PhotoEditorView. Size presets, the swap button and
 * exact sizes re-fit the crop frame; the locale decides how number fields read and print. Other
 * tests cover the size modes' captions and the scale slider's snapping, the layout gaps between
 * rows, the sliders' resolution, the toggle rows and caption fonts. TabsEditor builds the model
 * and view on ImmediateServices unless a test passes others, and each test drives either the
 * model's setters or the widgets and then checks both. The last test loads a real transparent PNG
 * through engine-backed services and waits for its render.
 */
#include "InstantPhotoServices.h"
#include "editors/photo/Checkerboard.h"
#include "editors/photo/EnginePhotoEditorServices.h"
#include "editors/photo/PhotoAdjustTab.h"
#include "editors/photo/PhotoCropTab.h"
#include "editors/photo/PhotoEditor.h"
#include "editors/photo/PhotoEditorModel.h"
#include "editors/photo/PhotoEditorView.h"
#include "editors/photo/PhotoExportTab.h"
#include "editors/photo/PhotoLabels.h"
#include "editors/photo/PhotoPreview.h"
#include "editors/photo/PhotoSizeTab.h"
#include "editors/photo/PhotoToggleRow.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace qv;

namespace {

using ImmediateServices = test::InstantPhotoServices;

// Only the URL and the file name are set; the size, extension and format keep their defaults.
FileInfo pictureFile(const QString& path)
{
    FileInfo file;
    file.url = QUrl::fromLocalFile(path);
    file.name = file.url.fileName();
    return file;
}

struct TabsEditor {
    PhotoEditorModel* model;
    PhotoEditorView view;

    // Without a given picture, the preview is a white image scaled into 400×400 keeping its shape,
    // so 4000×3000 gives 400×300; the source quality is always 70 and both view callbacks do
    // nothing.
    TabsEditor(const QString& name, QSize pixelSize, bool alpha = false,
               std::shared_ptr<PhotoEditorServices> services = std::make_shared<ImmediateServices>(),
               QImage picture = {})
        : model(new PhotoEditorModel(pictureFile(QStringLiteral("/pictures/") + name),
                                     picture.isNull() ? plain(pixelSize) : picture, pixelSize, alpha,
                                     SettingsSnapshot(), 70, std::move(services))),
          view(model, [] {}, [] {})
    {
        // The view owns the model and deletes it with itself.
        model->setParent(&view);
        view.show();
    }

    static QImage plain(QSize pixelSize)
    {
        QImage image(pixelSize.scaled(400, 400, Qt::KeepAspectRatio), QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
};

QLabel* visibleLabel(QWidget* root, const QString& text)
{
    // Returns the first label whose text matches exactly and which is shown, or nullptr; a label
    // on a tab that isn't current counts as hidden.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible())
            return label;
    return nullptr;
}

// Sets the default locale for one test and puts the earlier one back.
class LocaleScope {
public:
    // m_before is default-constructed before this body runs, so it captures the locale in force
    // before the new default is set.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_before); }

private:
    QLocale m_before;
};

void commit(QLineEdit* field, const QString& text)
{
    field->setText(text);
    // setText alone does not emit editingFinished, so it is emitted by hand, as pressing Enter or
    // leaving the field would.
    Q_EMIT field->editingFinished();
}

double pointSize(QLabel* made)
{
    // Takes ownership of the freshly made label so it is deleted after its size is read.
    const std::unique_ptr<QLabel> label(made);
    return label->font().pointSizeF();
}

const PhotoEditorModel::SizePreset& presetNamed(const QString& name)
{
    for (const PhotoEditorModel::SizePreset& preset : PhotoSizeTab::commonSizes())
        if (preset.name == name)
            return preset;
    // A name missing from commonSizes throws, so the test fails at the lookup rather than using a
    // preset that isn't there.
    throw std::logic_error("no such preset");
}

} // namespace

TEST(PhotoSizeTab, APresetFitsTheFrameToItsShapeAloneAroundWhereItWas)
{
    TabsEditor editor(QStringLiteral("photo.jpg"), QSize(4000, 3000));
    PhotoSizeTab* tab = editor.view.sizeTab();
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    tab->choosePreset(presetNamed(QStringLiteral("Icon")));
    // A 1:1 frame on a 4:3 picture: three quarters wide, pushed to the left edge.
    EXPECT_DOUBLE_EQ(editor.model->crop().width(), 0.75);
    // Placing the frame at the left edge gives it a centre of 0.375, which the next preset must
    // keep.
    editor.model->setCrop(QRectF(0, 0, 0.75, 1));

    // Width first then height would pass through 1080 × 1024, a frame wider than the old one
    // that the left edge pushes right; fitted once, the new frame keeps the old centre.
    tab->choosePreset(presetNamed(QStringLiteral("Story 9:16")));
    EXPECT_EQ(editor.model->exactWidth(), 1080);
    EXPECT_EQ(editor.model->exactHeight(), 1920);
    const QRectF crop = editor.model->crop();
    // A 9:16 frame at full height is 3000 × 9 / 16 = 1687.5 pixels wide, which is 0.421875 of
    // 4000, centred on the old 0.375.
    EXPECT_NEAR(crop.width(), 0.421875, 1e-12);
    EXPECT_NEAR(crop.height(), 1.0, 1e-12);
    EXPECT_NEAR(crop.center().x(), 0.375, 1e-12);

    // The model's own pair setter does the same.
    editor.model->setExactSize(1024, 1024);
    editor.model->setCrop(QRectF(0, 0, 0.75, 1));
    editor.model->setExactSize(1080, 1920);
    EXPECT_NEAR(editor.model->crop().center().x(), 0.375, 1e-12);
}

TEST(PhotoSizeTab, SwapTurnsTheFrameToTheNewShapeAroundItsCentre)
{
    TabsEditor editor(QStringLiteral("photo.jpg"), QSize(4000, 3000));
    PhotoSizeTab* tab = editor.view.sizeTab();
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    // Full HD is 16:9, so at full width its frame is 4000 × 9 / 16 = 2250 pixels high, which is
    // 0.75 of 3000; setCrop then pins it to the top.
    tab->choosePreset(presetNamed(QStringLiteral("Full HD")));
    editor.model->setCrop(QRectF(0, 0, 1, 0.75));
    // The swap turns 1920 × 1080 into 1080 × 1920 and refits to 9:16; the expected centre x of 0.5
    // is the old frame's centre.
    tab->swapButton()->click();
    EXPECT_EQ(editor.model->exactWidth(), 1080);
    EXPECT_EQ(editor.model->exactHeight(), 1920);
    // The field prints the new width in the current locale.
    EXPECT_EQ(tab->widthField()->text(), QLocale().toString(1080));
    const QRectF crop = editor.model->crop();
    EXPECT_NEAR(crop.height(), 1.0, 1e-12);
    EXPECT_NEAR(crop.width(), 0.421875, 1e-12);
    EXPECT_NEAR(crop.center().x(), 0.5, 1e-12);
    // A second swap restores the original orientation.
    tab->swapButton()->click();
    EXPECT_EQ(editor.model->exactWidth(), 1920);
    EXPECT_EQ(editor.model->exactHeight(), 1080);
}

TEST(PhotoSizeTab, NumberFieldsReadAndShowTheLocalesWholeNumbers)
{
    // German groups thousands with a dot, so 4000 shows as "4.000".
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    TabsEditor editor(QStringLiteral("photo.jpg"), QSize(4000, 3000));
    PhotoSizeTab* tab = editor.view.sizeTab();
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    EXPECT_EQ(tab->widthField()->text(), QStringLiteral("4.000"));
    EXPECT_EQ(tab->heightField()->text(), QStringLiteral("3.000"));

    QString typed = QStringLiteral("12.345");
    int position = typed.size();
    // The validator accepts grouped input, so "12.345" is a whole number here.
    EXPECT_EQ(tab->widthField()->validator()->validate(typed, position), QValidator::Acceptable);
    commit(tab->widthField(), typed);
    EXPECT_EQ(editor.model->exactWidth(), 12345);
    commit(tab->widthField(), QStringLiteral("20.000"));
    // 20,000 is brought down to 16,384, and the field is rewritten with the kept value.
    EXPECT_EQ(editor.model->exactWidth(), 16384);
    EXPECT_EQ(tab->widthField()->text(), QStringLiteral("16.384"));
    commit(tab->heightField(), QStringLiteral("0"));
    // Zero is raised to the smallest size, one pixel.
    EXPECT_EQ(editor.model->exactHeight(), 1);
    // Not a number: the value stays and shows again.
    commit(tab->heightField(), QStringLiteral("12,5"));
    EXPECT_EQ(editor.model->exactHeight(), 1);
    EXPECT_EQ(tab->heightField()->text(), QStringLiteral("1"));

    // Any whole number fits the longest side; the copy never grows nor falls under 16 pixels.
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::fit);
    QLineEdit* fit = nullptr;
    for (QLineEdit* field : tab->findChildren<QLineEdit*>())
        if (field->accessibleName() == QStringLiteral("Longest side"))
            fit = field;
    ASSERT_TRUE(fit);
    // Fit mode starts at a longest side of 2048.
    EXPECT_EQ(fit->text(), QStringLiteral("2.048"));
    typed = QStringLiteral("1.000.000");
    position = typed.size();
    EXPECT_EQ(fit->validator()->validate(typed, position), QValidator::Acceptable);
    commit(fit, typed);
    // The typed million is kept as the model's value, but the copy stays at the picture's own 4000
    // × 3000 because fitting never enlarges.
    EXPECT_EQ(editor.model->fitLongest(), 1000000);
    // The copy label prints pixels without group separators even under German.
    EXPECT_EQ(tab->copyLabel()->text(), QStringLiteral("4000 × 3000 px"));
    commit(fit, QStringLiteral("5"));
    EXPECT_EQ(editor.model->fitLongest(), 5);
    // A longest side of 5 would make the copy 5 × 4, so it is held at 16 on the long side: 16 × 12
    // for a 4:3 picture.
    EXPECT_EQ(tab->copyLabel()->text(), QStringLiteral("16 × 12 px"));
    // readNumber follows the default locale, so the dot here groups thousands; text with no digits
    // gives no value.
    EXPECT_EQ(PhotoSizeTab::readNumber(QStringLiteral("1.920")), 1920);
    EXPECT_FALSE(PhotoSizeTab::readNumber(QStringLiteral("px")).has_value());
}

TEST(PhotoSizeTab, TheModesExplainThemselvesAndTheScaleSliderGlidesToMultiplesOfFive)
{
    TabsEditor editor(QStringLiteral("photo.jpg"), QSize(4000, 3000));
    PhotoSizeTab* tab = editor.view.sizeTab();
    editor.model->setTab(PhotoEditorModel::Tab::size);
    EXPECT_TRUE(visibleLabel(tab, QStringLiteral("The copy keeps the picture's size.")));

    editor.model->setSizeMode(PhotoEditorModel::SizeMode::fit);
    QLabel* smaller = visibleLabel(tab, QStringLiteral("Smaller pictures keep their size."));
    ASSERT_TRUE(smaller);
    // The fit caption uses the same font size as a label made by PhotoLabels::caption.
    EXPECT_EQ(smaller->font().pointSizeF(), pointSize(PhotoLabels::caption()));

    editor.model->setSizeMode(PhotoEditorModel::SizeMode::scale);
    const auto moveTo = [tab](double percent) {
        // Slider positions are percent times scaleStepsPerPercent, rounded to the nearest whole
        // position.
        tab->scaleSlider()->setValue(int(std::lround(percent * PhotoSizeTab::scaleStepsPerPercent)));
    };
    // The percent snaps to the nearest multiple of five: 97.5 goes up to 100, while 97.4 goes down
    // to 95.
    moveTo(97.5);
    EXPECT_EQ(editor.model->scalePercent(), 100);
    EXPECT_EQ(tab->scaleLabel()->text(), QStringLiteral("100 %"));
    moveTo(97.4);
    EXPECT_EQ(editor.model->scalePercent(), 95);
    EXPECT_EQ(tab->scaleLabel()->text(), QStringLiteral("95 %"));
    // Three percent is raised to the lowest step, 5 %.
    moveTo(3);
    EXPECT_EQ(tab->scaleLabel()->text(), QStringLiteral("5 %"));
    moveTo(200);
    EXPECT_EQ(tab->scaleLabel()->text(), QStringLiteral("200 %"));
    // At 200 % the 4000 × 3000 picture becomes 8000 × 6000.
    EXPECT_EQ(tab->copyLabel()->text(), QStringLiteral("8000 × 6000 px"));
}

namespace {

// The largest empty band between the rows of what a tab shows, in pixels: widgets overlapping
// in height make one row.
int widestGapBetweenRows(QWidget* tab)
{
    // Each span is a widget's top and bottom in the tab's coordinates.
    QList<std::pair<int, int>> spans;
    for (QWidget* widget : tab->findChildren<QWidget*>()) {
        // Only visible widgets with no layout and no child widgets are measured, so containers
        // don't hide gaps by spanning them.
        if (!widget->isVisible() || widget->layout() || !widget->findChildren<QWidget*>().isEmpty())
            continue; // only what is drawn: leaves, not the widgets that hold rows
        const int top = widget->mapTo(tab, QPoint()).y();
        spans.append({top, top + widget->height()});
    }
    // Spans are sorted by top, then swept while keeping the lowest bottom seen so far; a top below
    // that bottom is a gap. For example, spans (0,20), (10,30) and (50,60) give a widest gap of
    // 20.
    std::sort(spans.begin(), spans.end());
    int widest = 0;
    // Starting at the first span's bottom makes its own top count as a negative gap, which max
    // ignores; an empty tab gives 0.
    int bottom = spans.isEmpty() ? 0 : spans.first().second;
    for (const auto& [top, end] : spans) {
        // A widget inside or overlapping earlier rows gives a negative gap, which never beats
        // zero.
        widest = std::max(widest, top - bottom);
        bottom = std::max(bottom, end);
    }
    return widest;
}

} // namespace

TEST(PhotoEditorTabs, EveryModeOfEveryTabKeepsItsRowsTogetherAtTheTop)
{
    TabsEditor editor(QStringLiteral("photo.jpg"), QSize(4000, 3000));
    using Tab = PhotoEditorModel::Tab;
    using Mode = PhotoEditorModel::SizeMode;
    const auto widestGap = [&](Tab tab) {
        editor.model->setTab(tab);
        // The export page is found by type among the view's children; the other three have
        // accessors.
        QWidget* page = tab == Tab::adjust ? static_cast<QWidget*>(editor.view.adjustTab())
            : tab == Tab::crop             ? static_cast<QWidget*>(editor.view.cropTab())
            : tab == Tab::size             ? static_cast<QWidget*>(editor.view.sizeTab())
                                           : editor.view.findChild<PhotoExportTab*>();
        // The tabs share the column's height: the spare height of a short one stays below it.
        page->resize(page->width(), page->sizeHint().height() + 300);
        // Every nested layout is activated as well, so positions match the resized page before
        // they are read.
        page->layout()->activate();
        for (QWidget* child : page->findChildren<QWidget*>())
            if (child->layout())
                child->layout()->activate();
        return widestGapBetweenRows(page);
    };
    // The widest gap a tab's own layout puts between rows: its 12 pixels, the divider's own
    // spacing and a row centred in a taller one.
    const int gapBetweenRows = 30;
    EXPECT_LE(widestGap(Tab::adjust), gapBetweenRows);
    EXPECT_LE(widestGap(Tab::crop), gapBetweenRows);
    // Every size mode changes which rows are visible, so each gets its own measurement.
    for (const Mode mode : {Mode::original, Mode::scale, Mode::fit, Mode::exact}) {
        editor.model->setSizeMode(mode);
        EXPECT_LE(widestGap(Tab::size), gapBetweenRows) << int(mode);
    }
    for (const ImageOutput format : {ImageOutput::jpg, ImageOutput::png, ImageOutput::webp}) {
        editor.model->setFormat(format);
        // The format's name goes into the failure message so the failing layout can be identified.
        EXPECT_LE(widestGap(Tab::exportTab), gapBetweenRows) << toString(format).toStdString();
    }
}

TEST(PhotoAdjustTab, TheSlidersAreFineEnoughToStopJustPastTheResetThreshold)
{
    TabsEditor editor(QStringLiteral("photo.jpg"), QSize(400, 300));
    PhotoAdjustTab* tab = editor.view.adjustTab();
    QSlider* exposure = tab->slider(0);
    // At least 10,000 positions across the exposure range.
    EXPECT_GE(exposure->maximum() - exposure->minimum(), 10000);
    const int neutral = exposure->value();
    // One position of the four-stop exposure range is 0.0004: under the threshold.
    exposure->setValue(neutral + 1);
    EXPECT_NEAR(editor.model->adjustments().exposure, 0.0004, 1e-12);
    EXPECT_FALSE(tab->resetButton(0)->isVisible());
    // Five positions, 0.002, is past the threshold, so the reset button appears.
    exposure->setValue(neutral + 5);
    EXPECT_NEAR(editor.model->adjustments().exposure, 0.002, 1e-12);
    EXPECT_TRUE(tab->resetButton(0)->isVisible());
    // Reset returns both the model's value and the slider's position to neutral, and hides the
    // button again.
    tab->resetButton(0)->click();
    EXPECT_EQ(editor.model->adjustments().exposure, 0.0);
    EXPECT_EQ(exposure->value(), neutral);
    EXPECT_FALSE(tab->resetButton(0)->isVisible());

    editor.model->setTab(PhotoEditorModel::Tab::exportTab);
    auto* exportTab = editor.view.findChild<PhotoExportTab*>();
    ASSERT_TRUE(exportTab);
    QSlider* quality = exportTab->qualitySlider();
    // At least 9,000 positions across the quality range.
    EXPECT_GE(quality->maximum() - quality->minimum(), 9000);
    // One position past the 0.8 mark gives 0.8001, so each step is 0.0001, and the label still
    // rounds to 80 %.
    quality->setValue(PhotoExportTab::qualitySteps * 7 / 9 + 1);
    EXPECT_NEAR(*editor.model->quality(), 0.8001, 1e-12);
    EXPECT_EQ(exportTab->qualityLabel()->text(), QStringLiteral("80 %"));
}

TEST(PhotoToggleRow, BothTabsShowTheirSwitchesInTheSameTitledRow)
{
    TabsEditor editor(QStringLiteral("photo.jpg"), QSize(400, 300));
    PhotoToggleRow* background = editor.view.adjustTab()->removeRow();
    EXPECT_EQ(background->title(), QStringLiteral("Remove background"));
    EXPECT_EQ(background->symbol(), QStringLiteral("person.and.background.dotted"));
    // The row's toggle is the same widget that the adjust tab exposes as its switch.
    EXPECT_EQ(background->toggle(), editor.view.adjustTab()->removeSwitch());

    editor.model->setTab(PhotoEditorModel::Tab::exportTab);
    auto* exportTab = editor.view.findChild<PhotoExportTab*>();
    ASSERT_TRUE(exportTab);
    PhotoToggleRow* metadata = exportTab->metadataRow();
    EXPECT_EQ(metadata->title(), QStringLiteral("Remove metadata"));
    EXPECT_EQ(metadata->symbol(), QStringLiteral("eye.slash"));
    EXPECT_TRUE(visibleLabel(metadata, QStringLiteral("Remove metadata")));
    EXPECT_EQ(metadata->toggle()->accessibleName(), QStringLiteral("Remove metadata"));
    // The toggle carries no visible text of its own; the row's label shows the title, and the
    // accessible name repeats it for assistive tools.
    EXPECT_TRUE(metadata->toggle()->text().isEmpty());

    const bool before = editor.model->stripMetadata();
    metadata->toggle()->click();
    // Clicking the toggle writes the flipped value into the model.
    EXPECT_EQ(editor.model->stripMetadata(), !before);
    // The model's own change shows without being written back as the user's.
    int userChanges = 0;
    // The connection comes after the click, so only changes made from here on are counted.
    QObject::connect(metadata, &PhotoToggleRow::toggled, [&userChanges] { ++userChanges; });
    editor.model->setStripMetadata(before);
    // The toggle follows the model, but toggled is not emitted for it.
    EXPECT_EQ(metadata->toggle()->isChecked(), before);
    EXPECT_EQ(userChanges, 0);
}

TEST(PhotoExportTab, ItsNotesAreCaptionsLikeTheOtherTabs)
{
    // A picture with alpha whose export format is PNG, so the quality note explains that there is
    // nothing to choose.
    TabsEditor editor(QStringLiteral("clear.png"), QSize(400, 300), true);
    editor.model->setTab(PhotoEditorModel::Tab::exportTab);
    auto* tab = editor.view.findChild<PhotoExportTab*>();
    ASSERT_TRUE(tab);
    const double captionSize = pointSize(PhotoLabels::caption());
    // Caption must be smaller than secondary, or the equality checks below could not tell the two
    // styles apart.
    ASSERT_LT(captionSize, pointSize(PhotoLabels::secondary()));

    EXPECT_EQ(tab->qualityNote()->text(), QStringLiteral("PNG keeps every pixel, so there is no quality to choose."));
    EXPECT_EQ(tab->qualityNote()->font().pointSizeF(), captionSize);
    QLabel* camera = visibleLabel(tab, QStringLiteral("Camera details, location and dates."));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->font().pointSizeF(), captionSize);

    // Choosing JPG for a picture with alpha brings up the transparency note.
    editor.model->setFormat(ImageOutput::jpg);
    EXPECT_TRUE(tab->transparencyNote()->isVisible());
    EXPECT_EQ(tab->transparencyNote()->text(),
              QStringLiteral("JPG can't keep transparency: it gets the background color from Settings."));
    EXPECT_EQ(tab->transparencyNote()->font().pointSizeF(), captionSize);
    EXPECT_EQ(tab->losslessNote()->font().pointSizeF(), captionSize);
    // The size tab's exact-mode caption uses the caption font too, even while that tab is not
    // current.
    EXPECT_EQ(editor.view.sizeTab()->exactCaptionLabel()->font().pointSizeF(), captionSize);
}

TEST(PhotoEditor, ATransparentPngFileShowsOverTheCheckerboard)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clear.png"));
    // Transparent on the left, opaque blue on the right.
    QImage picture(600, 400, QImage::Format_ARGB32);
    // The left half stays fully transparent.
    picture.fill(Qt::transparent);
    // The temporary QPainter finishes painting at the end of this statement, before the picture is
    // saved.
    QPainter(&picture).fillRect(300, 0, 300, 400, Qt::blue);
    ASSERT_TRUE(picture.save(path, "PNG"));

    // Loading from disk reports alpha and the full pixel size alongside a preview.
    const PhotoEditor::Picture loaded = PhotoEditor::load(pictureFile(path));
    ASSERT_TRUE(loaded.hasAlpha);
    EXPECT_EQ(loaded.pixelSize, QSize(600, 400));
    auto* model = new PhotoEditorModel(pictureFile(path), loaded.preview, loaded.pixelSize, loaded.hasAlpha,
                                       SettingsSnapshot(), loaded.quality,
                                       std::make_shared<EnginePhotoEditorServices>(dir.path()));
    PhotoEditorView view(model, [] {}, [] {});
    model->setParent(&view);
    view.show();
    // The preview is read only once rendering has stopped and a display image exists.
    ASSERT_TRUE(test::waitFor([&] { return !model->rendering() && !model->display().isNull(); }));
    PhotoPreview* preview = view.preview();
    ASSERT_TRUE(preview->showsCheckerboard());

    // grab draws the widget as it would appear on screen, checkerboard included.
    const QImage shot = preview->grab().toImage();
    const QRect shown = preview->pictureRect();
    // The top left square of the checker is dark; the right half is the opaque picture.
    const QRgb dark = shot.pixel(shown.topLeft() + QPoint(3, 3));
    EXPECT_EQ(qRed(dark), Checkerboard::darkGrey);
    EXPECT_EQ(qGreen(dark), Checkerboard::darkGrey);
    EXPECT_EQ(qBlue(dark), Checkerboard::darkGrey);
    int darkPixels = 0;
    // The top row of the transparent half is scanned up to two pixels before the centre, counting
    // pixels exactly at the dark grey; more than an eighth of the width must be dark.
    for (int x = shown.left(); x < shown.center().x() - 2; ++x)
        darkPixels += qGray(shot.pixel(x, shown.top() + 3)) == Checkerboard::darkGrey;
    EXPECT_GT(darkPixels, shown.width() / 8);
    // Three quarters across, in the opaque half, the picture covers the checkerboard in pure blue.
    const QColor opaque = shot.pixelColor(shown.left() + shown.width() * 3 / 4, shown.center().y());
    EXPECT_EQ(opaque, QColor(Qt::blue));
}
