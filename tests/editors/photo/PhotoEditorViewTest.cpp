/*
 * Tests the photo editor's view and its tabs against a PhotoEditorModel built with the instant
 * test services. Each test drives the model or a widget and checks that the other side follows.
 * Turns, mirrors and crop presets animate, so tests either wait for the motion or jump its
 * animation to set times. EditorActivity counts motion and work in progress while it runs.
 * HeldLiftServices keeps each subject-lift request so a test can answer it later, with a cut-out
 * or with an error.
 */
#include "InstantPhotoServices.h"
#include "editors/photo/Checkerboard.h"
#include "widgets/ChipStyle.h"
#include "editors/EditorActivity.h"
#include "editors/CropOverlay.h"
#include "editors/photo/PhotoAdjustTab.h"
#include "editors/photo/PhotoCropTab.h"
#include "editors/photo/PhotoEditor.h"
#include "editors/photo/PhotoEditorModel.h"
#include "editors/photo/PhotoEditorView.h"
#include "editors/photo/PhotoExportTab.h"
#include "editors/photo/PhotoPreview.h"
#include "editors/photo/PhotoSizeTab.h"
#include "widgets/ColorWell.h"
#include "platform/ui/EditorButtons.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QVariantAnimation>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

using namespace qv;

namespace {

using InstantServices = test::InstantPhotoServices;

// The file lives under a fixed, non-existent folder. Only its name and extension reach the model,
// for instance to pick the original format.
FileInfo fileNamed(const QString& name)
{
    FileInfo file;
    file.url = QUrl::fromLocalFile(QStringLiteral("/pictures/") + name);
    file.name = name;
    return file;
}

// The model is created first because members are initialised in declaration order. It is then
// parented to the view, so destroying the view deletes it. The two counters record the view's
// cancel and apply callbacks.
struct Editor {
    PhotoEditorModel* model;
    PhotoEditorView view;
    int cancels = 0;
    int applies = 0;

    Editor(const QString& name, const QImage& picture, QSize pixelSize, bool alpha = false)
        : model(new PhotoEditorModel(fileNamed(name), picture, pixelSize, alpha, SettingsSnapshot(), 70,
                                     std::make_shared<InstantServices>())),
          view(model, [this] { ++cancels; }, [this] { ++applies; })
    {
        model->setParent(&view);
    }
};

void mouse(QWidget* widget, QEvent::Type type)
{
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    // A press carries the left button in the held-buttons state, and a release carries none, which
    // matches the state Qt reports after the button goes up.
    QMouseEvent event(type, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Runs the event loop until the condition holds; false when it never does.
template <typename Condition>
bool eventually(Condition condition)
{
    // Polls in 10 ms slices for up to ten seconds, then checks the condition one last time, so a
    // condition met at the deadline still counts.
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

QImage halfRed(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The left half is red and the right half white, so a red pixel's side shows which way the
    // preview is turned or mirrored.
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    return image;
}

} // namespace

TEST(Checkerboard, DarkSquaresStartAtTheTopLeftAndNarrowStripsStayLight)
{
    // With 4-pixel squares, a 20 × 20 area holds 5 × 5 = 25 whole squares. Starting dark at the
    // top left, 13 of them are dark. A 22 × 10 area has 5 × 2 whole squares, 5 of them dark. A 3 ×
    // 3 area holds no whole square and gives 0.
    EXPECT_EQ(Checkerboard(4).darkSquares(QSizeF(20, 20)), 13);
    EXPECT_EQ(Checkerboard(4).darkSquares(QSizeF(22, 10)), 5);
    EXPECT_EQ(Checkerboard(4).darkSquares(QSizeF(3, 3)), 0);

    QImage image(22, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    {
        QPainter painter(&image);
        Checkerboard(4).paint(painter, QRectF(0, 0, 22, 10));
    }
    int dark = 0;
    // Samples the centre of each whole square, at col·4 + 2 and row·4 + 2, and counts those
    // painted dark grey.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col)
            dark += qGray(image.pixel(col * 4 + 2, row * 4 + 2)) == Checkerboard::darkGrey;
    EXPECT_EQ(dark, 5);
    EXPECT_EQ(qGray(image.pixel(2, 2)), Checkerboard::darkGrey);
    EXPECT_EQ(qGray(image.pixel(6, 2)), Checkerboard::lightGrey);
    EXPECT_EQ(qGray(image.pixel(21, 1)), Checkerboard::lightGrey); // the strip at the right
    EXPECT_EQ(qGray(image.pixel(1, 9)), Checkerboard::lightGrey); // and at the bottom
}

TEST(PhotoEditorView, AnUntouchedPictureShowsFittedWithNothingToSaveOrReset)
{
    // These sizes imply a box 472 wide and 412 high that also enlarges small pictures: 4000 × 3000
    // scales by 0.118 to 472 × 354, and a square is limited by the height, giving 412 × 412.
    EXPECT_EQ(PhotoPreview::fittedSize(QSize(4000, 3000)), QSize(472, 354));
    EXPECT_EQ(PhotoPreview::fittedSize(QSize(100, 100)), QSize(412, 412));
    EXPECT_EQ(PhotoPreview::fittedSize(QSize(0, 0)), QSize(0, 0));

    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4000, 3000));
    EXPECT_EQ(editor.view.preview()->pictureRect().size(), QSize(472, 354));
    EXPECT_EQ(editor.view.preview()->targetRect(QStringLiteral("picture"))->size(), QSizeF(472, 354));
    // With no edits there is nothing to save or reset, and an opaque JPEG gets no checkerboard
    // behind it.
    EXPECT_FALSE(editor.view.buttons()->isActionEnabled());
    EXPECT_FALSE(editor.view.resetAllButton()->isEnabled());
    EXPECT_FALSE(editor.view.preview()->showsCheckerboard());
}

TEST(PhotoEditorView, CompareShowsTheOriginalOnlyWhileHeld)
{
    Editor editor(QStringLiteral("photo.png"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.model->rotateQuarter(true);
    EXPECT_EQ(editor.view.preview()->picture().size(), QSize(300, 400));
    // After a quarter turn the 300 × 400 preview is limited by the height of 412, and 300 ×
    // 412/400 = 309.
    EXPECT_EQ(editor.view.preview()->pictureRect().size(), QSize(309, 412));

    mouse(editor.view.compareButton(), QEvent::MouseButtonPress);
    EXPECT_TRUE(editor.model->comparing());
    EXPECT_EQ(editor.view.preview()->picture().size(), QSize(400, 300));
    mouse(editor.view.compareButton(), QEvent::MouseButtonRelease);
    EXPECT_FALSE(editor.model->comparing());
    EXPECT_EQ(editor.view.preview()->picture().size(), QSize(300, 400));
    // Comparing only swaps what is shown: the recipe keeps its 90° turn.
    EXPECT_EQ(editor.model->recipe().rotation, 90);
}

TEST(PhotoEditorView, TransparentPicturesShowOverTheCheckerUnlessCompared)
{
    QImage clear(200, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    Editor editor(QStringLiteral("clear.png"), clear, QSize(200, 200), true);
    PhotoPreview* preview = editor.view.preview();
    ASSERT_TRUE(preview->showsCheckerboard());
    const QImage shot = preview->grab().toImage();
    // 4 pixels inside the picture's top-left corner falls within the first checker square, which
    // is dark.
    const QPoint corner = preview->pictureRect().topLeft() + QPoint(4, 4);
    EXPECT_EQ(qGray(shot.pixel(corner)), Checkerboard::darkGrey);
    editor.model->setComparing(true);
    // While comparing, the original is shown without the checkerboard.
    EXPECT_FALSE(preview->showsCheckerboard());
}

TEST(PhotoAdjustTab, ResetShowsPastAThousandthAndPutsTheNeutralBackExactly)
{
    // Reset shows once a value is more than 0.001 from its neutral: 0.002 from 0 does, 0.0005 from
    // 0 does not, and 1.0005 from 1 does not.
    EXPECT_TRUE(PhotoAdjustTab::showsReset(0.002, 0));
    EXPECT_FALSE(PhotoAdjustTab::showsReset(0.0005, 0));
    EXPECT_FALSE(PhotoAdjustTab::showsReset(1.0005, 1));

    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    PhotoAdjustTab* tab = editor.view.adjustTab();
    EXPECT_FALSE(tab->resetButton(0)->isVisible());

    PhotoAdjustments nearly;
    nearly.exposure = 0.0005;
    editor.model->setAdjustments(nearly);
    EXPECT_FALSE(tab->resetButton(0)->isVisible());
    QApplication::processEvents();
    // The slider positions are read after events are processed, so the layout has settled before
    // the reset button appears.
    const int sliderTop = tab->slider(0)->mapTo(tab, QPoint(0, 0)).y();
    const int nextTop = tab->slider(1)->mapTo(tab, QPoint(0, 0)).y();
    nearly.exposure = 0.002;
    editor.model->setAdjustments(nearly);
    EXPECT_TRUE(tab->resetButton(0)->isVisible());
    // Its row keeps its place: nothing below jumps as the button appears.
    QApplication::processEvents();
    EXPECT_EQ(tab->slider(0)->mapTo(tab, QPoint(0, 0)).y(), sliderTop);
    EXPECT_EQ(tab->slider(1)->mapTo(tab, QPoint(0, 0)).y(), nextTop);
    EXPECT_EQ(tab->resetButton(0)->toolTip(), QStringLiteral("Reset exposure"));
    EXPECT_TRUE(editor.view.buttons()->isActionEnabled());
    EXPECT_TRUE(editor.view.resetAllButton()->isEnabled());

    tab->resetButton(0)->click();
    EXPECT_EQ(editor.model->adjustments().exposure, 0.0);
    EXPECT_FALSE(tab->resetButton(0)->isVisible());
    EXPECT_FALSE(editor.view.buttons()->isActionEnabled());

    // The contrast slider's far end is its range's top.
    tab->slider(1)->setValue(PhotoAdjustTab::steps);
    EXPECT_DOUBLE_EQ(editor.model->adjustments().contrast, 1.5);
    EXPECT_TRUE(tab->resetButton(1)->isVisible());
    ASSERT_TRUE(editor.model->recipe().photo.has_value());
    EXPECT_DOUBLE_EQ(editor.model->recipe().photo->contrast, 1.5);

    editor.view.resetAllButton()->click();
    EXPECT_TRUE(editor.model->adjustments().isNeutral());
    // Reset All puts every slider back to the middle step, which is the neutral value.
    EXPECT_EQ(tab->slider(1)->value(), PhotoAdjustTab::steps / 2);
}

TEST(PhotoAdjustTab, AFailedLiftTurnsTheSwitchBackOffWithItsMessage)
{
    Editor editor(QStringLiteral("flat.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    PhotoAdjustTab* tab = editor.view.adjustTab();
    // The instant services answer the lift before the click returns, and the checks show a failure
    // for this picture. The switch goes back off and the error message is shown.
    tab->removeSwitch()->click();
    EXPECT_FALSE(editor.model->removeBackground());
    EXPECT_FALSE(tab->removeSwitch()->isChecked());
    EXPECT_TRUE(tab->errorLabel()->isVisible());
    EXPECT_TRUE(tab->errorLabel()->text().contains(QStringLiteral("No subject found in this image")));
}

TEST(PhotoEditor, LoadsAShrunkPreviewWithTheFullSizeAndQualityAndRefusesWhatIsNoPicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    QImage big(3000, 1500, QImage::Format_ARGB32);
    big.fill(QColor(0, 0, 255, 128));
    ASSERT_TRUE(big.save(path));
    FileInfo file;
    file.url = QUrl::fromLocalFile(path);
    file.name = QStringLiteral("big.png");
    // The preview's longest side is cut to 1400: 3000 × 1500 becomes 1400 × 700. The alpha channel
    // is detected from the pixels and the full size is read as well.
    const PhotoEditor::Picture picture = PhotoEditor::load(file);
    EXPECT_EQ(picture.pixelSize, QSize(3000, 1500));
    EXPECT_EQ(picture.preview.size(), QSize(1400, 700));
    EXPECT_TRUE(picture.hasAlpha);
    EXPECT_FALSE(picture.quality.has_value());

    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(halfRed(QSize(400, 300)).save(jpeg, "JPEG", 70));
    file.url = QUrl::fromLocalFile(jpeg);
    const PhotoEditor::Picture photo = PhotoEditor::load(file);
    EXPECT_FALSE(photo.hasAlpha);
    // PNG has no quality setting. The JPEG saved at 70 is read back with quality 70.
    EXPECT_EQ(photo.quality, 70);

    const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write("not a picture at all"), 20);
    out.close();
    file.url = QUrl::fromLocalFile(bad);
    EXPECT_ANY_THROW(PhotoEditor::load(file));
}

TEST(PhotoCropTab, ASquareStartsCentredAndTurnsFollowThePicture)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4000, 3000));
    PhotoCropTab* tab = editor.view.cropTab();
    EXPECT_EQ(tab->sizeLabel()->text(), QStringLiteral("4000 × 3000 px"));
    EXPECT_FALSE(tab->resetButton()->isEnabled());

    tab->choose(AspectPreset::square);
    // Square takes 0.9 of the short side, 2700, centred at ((4000 − 2700)/2, (3000 − 2700)/2) =
    // (650, 150).
    EXPECT_EQ(editor.model->pixelCropRect(), QRect(650, 150, 2700, 2700));
    EXPECT_EQ(tab->sizeLabel()->text(), QStringLiteral("2700 × 2700 px"));
    EXPECT_TRUE(tab->resetButton()->isEnabled());
    tab->choose(AspectPreset::free); // only lifts the shape
    EXPECT_EQ(editor.model->pixelCropRect(), QRect(650, 150, 2700, 2700));

    // After Reset nothing of the geometry is edited. The Rotate right buttons are then found by
    // tooltip.
    tab->resetButton()->click();
    EXPECT_FALSE(editor.model->isGeometryEdited());
    for (QPushButton* button : tab->findChildren<QPushButton*>())
        if (button->toolTip() == QStringLiteral("Rotate right"))
            button->click();
    EXPECT_EQ(tab->sizeLabel()->text(), QStringLiteral("3000 × 4000 px"));
    const OperationOptions recipe = editor.model->recipe();
    EXPECT_EQ(recipe.rotation, 90);
    // A turn alone puts rotation 90 in the recipe, with no crop rectangle, and still counts as an
    // edit that can be saved.
    EXPECT_FALSE(recipe.cropRect.has_value());
    EXPECT_TRUE(editor.view.buttons()->isActionEnabled());
}

TEST(PhotoPreview, TheCropTabShowsTheWholePictureUnderTheFrameAndOthersTheCut)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4000, 3000));
    editor.view.show();
    PhotoPreview* preview = editor.view.preview();
    // The crop frame shows only on the crop tab, and the picture shown under it is the whole
    // picture.
    EXPECT_FALSE(preview->showsCropFrame());
    editor.model->setTab(PhotoEditorModel::Tab::crop);
    ASSERT_TRUE(preview->cropFrame());
    EXPECT_TRUE(preview->cropFrame()->isVisible());
    editor.view.cropTab()->choose(AspectPreset::square);
    // The frame springs to the shape's start.
    EXPECT_TRUE(eventually([&] { return preview->cropFrame()->crop() == editor.model->crop(); }));
    EXPECT_EQ(preview->pictureRect().size(), QSize(472, 354));

    // Moving the frame moves the model's crop.
    preview->cropFrame()->setCrop(QRectF(0, 0, 0.5, 0.5));
    EXPECT_EQ(editor.model->crop(), QRectF(0, 0, 0.5, 0.5));

    editor.model->rotateQuarter(true);
    // The frame's display size follows the turn, to the same 309 × 412 as the preview.
    EXPECT_EQ(preview->cropFrame()->displaySize(), QSizeF(309, 412));

    editor.model->setTab(PhotoEditorModel::Tab::adjust);
    EXPECT_FALSE(preview->cropFrame()->isVisible());
    // Off the crop tab the frame hides and the preview shows the cut, at the output's own size.
    EXPECT_EQ(preview->pictureSize(), editor.model->outputPixelSize());
    editor.model->setTab(PhotoEditorModel::Tab::crop);
    editor.model->setComparing(true);
    // Comparing hides the frame even on the crop tab.
    EXPECT_FALSE(preview->cropFrame()->isVisible());
}

TEST(PhotoSizeTab, ScalesAndSidesAreKeptWithinTheirLimits)
{
    // Scales are stored in steps of 5, halves rounding up, with 5 as the minimum: 97.5 → 100, 97.4
    // → 95, 1 → 5. Sides are clamped to 1…16384.
    EXPECT_EQ(PhotoSizeTab::storedScale(97.5), 100);
    EXPECT_EQ(PhotoSizeTab::storedScale(97.4), 95);
    EXPECT_EQ(PhotoSizeTab::storedScale(1), 5);
    EXPECT_EQ(PhotoSizeTab::storedSide(0), 1);
    EXPECT_EQ(PhotoSizeTab::storedSide(20000), 16384);
    EXPECT_EQ(PhotoSizeTab::storedSide(800), 800);

    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4000, 3000));
    PhotoSizeTab* tab = editor.view.sizeTab();
    EXPECT_EQ(tab->copyLabel()->text(), QStringLiteral("4000 × 3000 px"));
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::scale);
    // Scale mode starts at 50%, so 4000 × 3000 becomes 2000 × 1500 and the recipe's longest side
    // is 2000.
    EXPECT_EQ(tab->copyLabel()->text(), QStringLiteral("2000 × 1500 px"));
    EXPECT_EQ(editor.model->recipe().maxDimension, 2000);

    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    // Exact mode starts from the picture's own width, shown in the locale's number format.
    EXPECT_EQ(tab->widthField()->text(), QLocale().toString(4000));
    tab->widthField()->setText(QStringLiteral("0"));
    // Emitting editingFinished stands in for the user leaving the field. Out-of-range text is
    // clamped in the model and written back to the field.
    Q_EMIT tab->widthField()->editingFinished();
    EXPECT_EQ(editor.model->exactWidth(), 1);
    tab->widthField()->setText(QStringLiteral("20000"));
    Q_EMIT tab->widthField()->editingFinished();
    EXPECT_EQ(editor.model->exactWidth(), 16384);
    EXPECT_EQ(tab->widthField()->text(), QLocale().toString(16384));
}

TEST(PhotoExportTab, TheFileOwnFormatLeadsTheMenuAndLosslessFormatsHaveNoQuality)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    editor.model->setTab(PhotoEditorModel::Tab::exportTab);
    auto* tab = editor.view.findChild<PhotoExportTab*>();
    ASSERT_TRUE(tab);
    // The file's own format comes first in the menu, labelled as the original's. A lossy format
    // hides the quality note.
    EXPECT_EQ(tab->formatMenu()->currentText(), QStringLiteral("JPG, like the original"));
    EXPECT_FALSE(tab->qualityNote()->isVisible());
    EXPECT_EQ(PhotoExportTab::exportFormats().mid(0, 3), (QList<ImageOutput>{ImageOutput::jpg, ImageOutput::png, ImageOutput::heic}));

    editor.model->setFormat(ImageOutput::png);
    EXPECT_EQ(tab->formatMenu()->currentText(), QStringLiteral("PNG"));
    EXPECT_TRUE(tab->qualityNote()->isVisible());
    // A lossless format shows the note instead of a quality choice, and the recipe carries the
    // lowercase extension.
    EXPECT_EQ(tab->qualityNote()->text(), QStringLiteral("PNG keeps every pixel, so there is no quality to choose."));
    EXPECT_EQ(editor.model->recipe().outputFormat, QStringLiteral("png"));
}

TEST(PhotoSizeTab, ReturnInANumberFieldIsTheFieldsAndNotSaveCopys)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    // A ShortcutOverride that the field accepts keeps Return inside the field, so it is not taken
    // as a shortcut for Save copy.
    QKeyEvent returnKey(QEvent::ShortcutOverride, Qt::Key_Return, Qt::NoModifier);
    returnKey.ignore();
    QApplication::sendEvent(editor.view.sizeTab()->widthField(), &returnKey);
    EXPECT_TRUE(returnKey.isAccepted());
}

TEST(PhotoEditorView, AWidthTypedButNotCommittedIsSavedAndResetAllStillResets)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    QApplication::setActiveWindow(&editor.view);
    editor.model->setTab(PhotoEditorModel::Tab::size);
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    // The typed 200 is never committed by editingFinished. Clicking Save copy has to commit the
    // field's text before the apply runs.
    editor.model->setExactWidth(300);
    QLineEdit* width = editor.view.sizeTab()->widthField();
    width->setFocus();
    width->setText(QStringLiteral("200"));
    editor.view.buttons()->actionButton()->click();
    EXPECT_EQ(editor.applies, 1);
    EXPECT_EQ(editor.model->exactWidth(), 200);

    // Typed again, then Reset All: the reset is what stays.
    width->setFocus();
    width->setText(QStringLiteral("120"));
    editor.view.resetAllButton()->click();
    // The events are processed so that any late commit from the field could land. The reset must
    // still leave width 0 and the original size mode.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.model->exactWidth(), 0);
    EXPECT_EQ(editor.model->sizeMode(), PhotoEditorModel::SizeMode::original);
}

namespace {

// Holds each lift until the test answers it.
class HeldLiftServices : public InstantServices {
public:
    // Stores the completion callback and the picture, and answers nothing until the test calls
    // held.
    void liftSubject(const QImage& picture, std::function<void(std::optional<QImage>, QString)> done) override
    {
        held = std::move(done);
        lifted = picture;
    }
    std::function<void(std::optional<QImage>, QString)> held;
    QImage lifted;
};

// Sets the reduce-motion override for the life of the object.
class ReducedMotion {
public:
    // The variable is set in the constructor and cleared in the destructor. Declared first in a
    // test, the object outlives the editor built after it.
    ReducedMotion() { qputenv("QUORVENDA_REDUCE_MOTION", "1"); }
    ~ReducedMotion() { qunsetenv("QUORVENDA_REDUCE_MOTION"); }
};

// Matches a push button by tooltip or text and returns nullptr when none matches. Callers use the
// result without checking it.
QPushButton* buttonTitled(QWidget* root, const QString& title)
{
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->toolTip() == title || button->text() == title)
            return button;
    return nullptr;
}

// Lets the queued start of a spring run.
QVariantAnimation* startedMotion(PhotoPreview* preview)
{
    // The spring starts from a queued call, so events are processed up to 20 times. The result is
    // null when no motion starts.
    for (int i = 0; i < 20 && !preview->motion(); ++i)
        QCoreApplication::processEvents();
    return preview->motion();
}

} // namespace

TEST(PhotoEditorView, UnderReducedMotionATurnShowsTheTurnedPictureAtOnce)
{
    const ReducedMotion reduced;
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    editor.model->setTab(PhotoEditorModel::Tab::crop);
    buttonTitled(editor.view.cropTab(), QStringLiteral("Rotate right"))->click();
    PhotoPreview* preview = editor.view.preview();
    // Under reduced motion the turn lands at once: no spin, no running animation, no activity, and
    // the crop frame stays visible.
    EXPECT_EQ(preview->spin(), 0.0);
    EXPECT_EQ(preview->picture().size(), QSize(300, 400));
    EXPECT_EQ(startedMotion(preview), nullptr);
    EXPECT_EQ(EditorActivity::count(), 0);
    ASSERT_TRUE(preview->cropFrame());
    EXPECT_TRUE(preview->cropFrame()->isVisible());

    buttonTitled(editor.view.cropTab(), QStringLiteral("Flip vertically"))->click();
    // A vertical flip likewise shows no mirroring step. Only the model records the flip.
    EXPECT_EQ(preview->mirror(), QSizeF(1, 1));
    EXPECT_EQ(startedMotion(preview), nullptr);
    EXPECT_TRUE(editor.model->flipVertical());
}

TEST(PhotoEditorView, ATurnSpringsFromTheOldOrientationIntoTheNewOne)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    editor.model->setTab(PhotoEditorModel::Tab::crop);
    PhotoPreview* preview = editor.view.preview();
    buttonTitled(editor.view.cropTab(), QStringLiteral("Rotate right"))->click();

    // The model has turned; the preview still shows the old orientation, the red half on the left.
    EXPECT_EQ(editor.model->rotation(), 90);
    EXPECT_EQ(preview->picture().size(), QSize(300, 400));
    // The preview already holds the turned 300 × 400 picture, but a spin of −90 draws it in the
    // old orientation. During the motion the crop frame hides and EditorActivity counts the
    // motion.
    EXPECT_EQ(preview->spin(), -90.0);
    EXPECT_FALSE(preview->cropFrame() && preview->cropFrame()->isVisible());
    EXPECT_GT(EditorActivity::count(), 0);
    const QImage before = preview->grab().toImage();
    // The checks imply the picture is centred at (250, 220). Red 150 px to the left means the
    // original, unturned look.
    EXPECT_EQ(before.pixelColor(250 - 150, 220), QColor(Qt::red));
    EXPECT_EQ(before.pixelColor(250 + 150, 220), QColor(Qt::white));

    QVariantAnimation* motion = startedMotion(preview);
    ASSERT_NE(motion, nullptr);
    // Setting the animation's time directly steps the spring: an eighth of the way through, the
    // spin lies between −90 and 0.
    motion->setCurrentTime(motion->duration() / 8);
    EXPECT_GT(preview->spin(), -90.0);
    EXPECT_LT(preview->spin(), 0.0);
    motion->setCurrentTime(motion->duration());
    EXPECT_EQ(preview->spin(), 0.0);
    // At the end the spin is 0, the motion object is gone and the activity count falls back to
    // zero.
    EXPECT_EQ(preview->motion(), nullptr);
    EXPECT_EQ(EditorActivity::count(), 0);
    ASSERT_TRUE(preview->cropFrame());
    EXPECT_TRUE(preview->cropFrame()->isVisible());
    // At rest the turned picture stands upright: red on top.
    const QImage after = preview->grab().toImage();
    EXPECT_EQ(after.pixelColor(250, 220 - 150), QColor(Qt::red));
    EXPECT_EQ(after.pixelColor(250, 220 + 150), QColor(Qt::white));
}

TEST(PhotoEditorView, AMirrorSpringsBackToRestAndReachesIt)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    editor.model->setTab(PhotoEditorModel::Tab::crop);
    PhotoPreview* preview = editor.view.preview();
    buttonTitled(editor.view.cropTab(), QStringLiteral("Flip horizontally"))->click();
    EXPECT_TRUE(editor.model->flipHorizontal());
    // A mirror of −1 along x undoes the new horizontal flip on screen, so the first frame still
    // looks like the old picture.
    EXPECT_EQ(preview->mirror(), QSizeF(-1, 1));
    // Mirrored back on screen, the red half still shows on the left.
    EXPECT_EQ(preview->grab().toImage().pixelColor(250 - 150, 220), QColor(Qt::red));
    ASSERT_NE(startedMotion(preview), nullptr);
    EXPECT_TRUE(eventually([&] { return preview->motion() == nullptr; }));
    EXPECT_EQ(preview->mirror(), QSizeF(1, 1));
    // At rest the mirror is 1 and the flipped picture shows red on the right.
    EXPECT_EQ(preview->grab().toImage().pixelColor(250 + 150, 220), QColor(Qt::red));
}

TEST(PhotoEditorView, ResetAllSpringsTheFrameWhileTheModelChangesAtOnce)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4000, 3000));
    editor.view.show();
    editor.model->setTab(PhotoEditorModel::Tab::crop);
    editor.view.cropTab()->chip(AspectPreset::square)->click();
    PhotoPreview* preview = editor.view.preview();
    ASSERT_TRUE(eventually([&] { return preview->cropFrame()->crop() == editor.model->crop(); }));

    editor.view.resetAllButton()->click();
    // Reset All sets the model's crop to the whole picture at once, while the frame is still away
    // from it.
    EXPECT_EQ(editor.model->crop(), QRectF(0, 0, 1, 1));
    EXPECT_NE(preview->cropFrame()->crop(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(editor.model->tab(), PhotoEditorModel::Tab::crop);
    // The frame's steps on the way never reach the model.
    bool stayed = true;
    EXPECT_TRUE(eventually([&] {
        // On every poll the model must still hold the full crop. The frame's animated steps must
        // not write back into the model while it springs.
        stayed = stayed && editor.model->crop() == QRectF(0, 0, 1, 1);
        return preview->cropFrame()->crop() == QRectF(0, 0, 1, 1);
    }));
    EXPECT_TRUE(stayed);
    // A drag afterwards is the user's again.
    preview->cropFrame()->setCrop(QRectF(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(editor.model->crop(), QRectF(0.1, 0.1, 0.5, 0.5));
}

TEST(PhotoEditorView, FindingTheSubjectShowsABusyPanelAndHoldsSaveCopy)
{
    // HeldLiftServices keeps the lift pending, so the busy state can be checked before any answer
    // arrives.
    auto services = std::make_shared<HeldLiftServices>();
    auto* model = new PhotoEditorModel(fileNamed(QStringLiteral("disc.jpg")), halfRed(QSize(400, 300)), QSize(400, 300),
                                       false, SettingsSnapshot(), 70, services);
    PhotoEditorView view(model, [] {}, [] {});
    model->setParent(&view);
    view.show();
    view.adjustTab()->removeSwitch()->click();
    ASSERT_TRUE(services->held);
    EXPECT_TRUE(view.preview()->busyPanel()->isVisible());
    EXPECT_TRUE(view.preview()->busyPanel()->findChild<QLabel*>()->text() == QStringLiteral("Finding the subject…"));
    EXPECT_FALSE(view.buttons()->isActionEnabled());
    EXPECT_FALSE(view.adjustTab()->removeSwitch()->isEnabled());
    // While the lift is pending, Save copy and the switch are disabled and one activity is
    // counted.
    EXPECT_EQ(EditorActivity::count(), 1);

    QImage cut(400, 300, QImage::Format_ARGB32);
    cut.fill(Qt::transparent);
    // Answering with a fully transparent cut ends the busy state and shows the checkerboard behind
    // it.
    services->held(cut, {});
    EXPECT_FALSE(view.preview()->busyPanel()->isVisible());
    EXPECT_TRUE(view.buttons()->isActionEnabled());
    EXPECT_EQ(EditorActivity::count(), 0);
    EXPECT_TRUE(view.preview()->showsCheckerboard());

    // A second time needs no lift.
    services->held = nullptr;
    // The switch goes off and on again, and the stored cut-out is reused without a new request.
    view.adjustTab()->removeSwitch()->click();
    view.adjustTab()->removeSwitch()->click();
    EXPECT_FALSE(services->held);
    EXPECT_FALSE(view.preview()->busyPanel()->isVisible());
}

TEST(ChipStyle, AChosenChipIsAccentFilledAndOthersFaintDarkeningWhenPressed)
{
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(10, 100, 200));
    palette.setColor(QPalette::WindowText, Qt::black);
    ChipStyle chosen(true);
    // A chosen chip is filled with the highlight colour and uses white text.
    EXPECT_EQ(chosen.fill(palette, false), QColor(10, 100, 200));
    EXPECT_EQ(chosen.textColor(palette), QColor(Qt::white));
    ChipStyle other(false);
    // An unchosen chip has a faint fill, alpha 0.08, which doubles to 0.16 while pressed. A
    // disabled chip is drawn at opacity 0.4.
    EXPECT_NEAR(other.fill(palette, false).alphaF(), 0.08, 0.005);
    EXPECT_NEAR(other.fill(palette, true).alphaF(), 0.16, 0.005);
    EXPECT_EQ(other.textColor(palette), QColor(Qt::black));
    EXPECT_EQ(ChipStyle::opacity(false), 0.4);

    QPushButton chip(QStringLiteral("1:1"));
    chip.setPalette(palette);
    ChipStyle style(true);
    chip.setStyle(&style);
    chip.resize(60, 26);
    EXPECT_GE(chip.sizeHint().height(), ChipStyle::minimumHeight);
    const QImage selected = chip.grab().toImage();
    // The point (4, 13) lies inside the 60 × 26 chip, on its fill.
    EXPECT_EQ(selected.pixelColor(4, 13), QColor(10, 100, 200));
    chip.setEnabled(false);
    // At 40 % over the window's own colour.
    const QColor faded = chip.grab().toImage().pixelColor(4, 13);
    const QColor under = chip.palette().color(QPalette::Window);
    // Blending the fill at 0.4 over the window colour at 0.6, with 3 levels of rounding allowed.
    EXPECT_NEAR(faded.red(), 0.4 * 10 + 0.6 * under.red(), 3);
    EXPECT_NEAR(faded.green(), 0.4 * 100 + 0.6 * under.green(), 3);
    EXPECT_NEAR(faded.blue(), 0.4 * 200 + 0.6 * under.blue(), 3);
    // The chip was declared first, so it is destroyed after the style. Clearing the style first
    // keeps the chip from holding a destroyed style.
    chip.setStyle(nullptr);
}

TEST(PhotoCropTab, AnExactShapeDisablesTheChipsAndSaysSo)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4000, 3000));
    editor.view.show();
    PhotoCropTab* tab = editor.view.cropTab();
    editor.model->setTab(PhotoEditorModel::Tab::crop);
    EXPECT_TRUE(tab->chipSelected(AspectPreset::free));
    EXPECT_FALSE(tab->shapeNoteLabel()->isVisible());
    tab->chip(AspectPreset::wide)->click();
    EXPECT_TRUE(tab->chipSelected(AspectPreset::wide));
    EXPECT_FALSE(tab->chipSelected(AspectPreset::free));
    buttonTitled(tab, QStringLiteral("Rotate right"))->click();
    // A quarter turn drops 16:9 back to free, while square keeps its shape through a turn.
    EXPECT_TRUE(tab->chipSelected(AspectPreset::free)); // 16:9 does not survive a turn
    tab->chip(AspectPreset::square)->click();
    buttonTitled(tab, QStringLiteral("Rotate right"))->click();
    EXPECT_TRUE(tab->chipSelected(AspectPreset::square));

    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    editor.model->setExactWidth(1080);
    editor.model->setExactHeight(1350);
    // Exact size 1080 × 1350 imposes its ratio on the frame, so every preset chip is unselected
    // and disabled.
    ASSERT_TRUE(editor.model->exactShapeRatio());
    for (AspectPreset preset : allCases<AspectPreset>()) {
        EXPECT_FALSE(tab->chipSelected(preset));
        EXPECT_FALSE(tab->chip(preset)->isEnabled());
    }
    EXPECT_TRUE(tab->shapeNoteLabel()->isVisible());
    EXPECT_EQ(tab->shapeNoteLabel()->text(),
              QStringLiteral("The frame keeps the shape of the exact size, 1080\u00A0×\u00A01350\u00A0px."));
    const QRectF before = editor.model->crop();
    tab->choose(AspectPreset::wide);
    // Choosing a preset while the exact shape holds leaves the crop unchanged.
    EXPECT_EQ(editor.model->crop(), before);
    // Pixel sizes are truncated, not rounded: 2700.9 → 2700 and 1519.5 → 1519.
    EXPECT_EQ(PhotoCropTab::pixelSizeText(QSizeF(2700.9, 1519.5)), QStringLiteral("2700 × 1519 px"));
}

TEST(ColorWell, AnotherColorOffersNoOpacityAndGivesAnOpaqueColour)
{
    ColorWell well;
    well.setShape(ColorWell::Shape::round);
    QList<QColor> chosen;
    QObject::connect(&well, &ColorWell::colorChosen, [&](const QColor& color) { chosen.append(color); });
    // openChooser returns the dialog, held by a QPointer so its deletion can be observed.
    QPointer<QColorDialog> dialog = well.openChooser();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    dialog->setCurrentColor(QColor(20, 40, 60, 90));
    dialog->accept();
    ASSERT_EQ(chosen.size(), 1);
    // Any alpha set in the dialog is dropped, so the chosen colour is opaque.
    EXPECT_EQ(chosen.first(), QColor(20, 40, 60));
    EXPECT_EQ(chosen.first().alpha(), 255);
    EXPECT_EQ(well.color(), QColor(20, 40, 60));
    // The dialog is deleted through a deferred delete. Flushing those events must null the
    // pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);

    // A fixed swatch opens nothing; its ring follows the selection.
    ColorWell swatch;
    swatch.setShape(ColorWell::Shape::round);
    swatch.setOpensChooser(false);
    swatch.setColor(Qt::black);
    swatch.click();
    EXPECT_TRUE(swatch.findChildren<QColorDialog*>().isEmpty());
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* w) { return qobject_cast<QColorDialog*>(w) && w->isVisible(); }));
    // The size hint is the disc plus 4 pixels, which leaves room for the selection ring.
    EXPECT_EQ(swatch.sizeHint(), QSize(ColorWell::discSide + 4, ColorWell::discSide + 4));
}

TEST(PhotoAdjustTab, TheSwatchesChooseWhatGoesBehindTheSubject)
{
    QImage cut(400, 300, QImage::Format_ARGB32);
    cut.fill(Qt::transparent);
    auto services = std::make_shared<HeldLiftServices>();
    auto* model = new PhotoEditorModel(fileNamed(QStringLiteral("photo.jpg")), halfRed(QSize(400, 300)), QSize(400, 300),
                                       false, SettingsSnapshot(), 70, services);
    PhotoEditorView view(model, [] {}, [] {});
    model->setParent(&view);
    view.show();
    PhotoAdjustTab* tab = view.adjustTab();
    EXPECT_FALSE(tab->fillRow()->isVisible());
    tab->removeSwitch()->click();
    // The cut is delivered, after which the fill row appears with transparent selected. The colour
    // well starts at white, and a JPEG with transparency switches the copy to PNG.
    services->held(cut, {});
    ASSERT_TRUE(tab->fillRow()->isVisible());
    EXPECT_EQ(tab->swatch(0)->toolTip(), QStringLiteral("Transparent"));
    EXPECT_TRUE(tab->swatch(0)->isSelected());
    EXPECT_EQ(tab->colorWell()->toolTip(), QStringLiteral("Another color"));
    EXPECT_EQ(tab->colorWell()->color(), QColor(Qt::white));
    // Transparency on a JPEG makes the copy a PNG.
    EXPECT_EQ(model->format(), ImageOutput::png);

    tab->swatch(1)->click();
    EXPECT_EQ(model->fillHex(), QStringLiteral("#FFFFFF"));
    EXPECT_TRUE(tab->swatch(1)->isSelected());
    EXPECT_FALSE(tab->swatch(0)->isSelected());
    // Choosing white in the well selects the matching white swatch rather than treating it as a
    // custom colour.
    tab->colorWell()->chooseColor(Qt::white);
    EXPECT_TRUE(tab->swatch(1)->isSelected());
    tab->colorWell()->chooseColor(QColor(0x12, 0x34, 0x56));
    // A colour no swatch holds deselects all three swatches and stays in the well.
    EXPECT_EQ(model->fillHex(), QStringLiteral("#123456"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tab->swatch(i)->isSelected());
    EXPECT_EQ(tab->colorWell()->color(), QColor(0x12, 0x34, 0x56));
    tab->swatch(2)->click();
    EXPECT_EQ(model->fillHex(), QStringLiteral("#000000"));
    // An opaque fill behind the subject removes the checkerboard.
    EXPECT_FALSE(view.preview()->showsCheckerboard());
}

TEST(PhotoSizeTab, SwapPresetsAndTheFitMenuSetTheSizes)
{
    EXPECT_EQ(PhotoSizeTab::commonLongestSides().size(), 11);
    EXPECT_EQ(PhotoSizeTab::commonSizes().size(), 10);
    // The preset title joins the size and its name with a middle dot.
    EXPECT_EQ(PhotoSizeTab::presetTitle(PhotoSizeTab::commonSizes()[1]), QStringLiteral("1080 × 1350 · Portrait 4:5"));

    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4000, 3000));
    editor.view.show();
    PhotoSizeTab* tab = editor.view.sizeTab();
    editor.model->setTab(PhotoEditorModel::Tab::size);
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::fit);
    ASSERT_EQ(tab->fitMenu()->actions().size(), 11);
    EXPECT_EQ(tab->fitMenu()->actions()[3]->text(), QStringLiteral("1920 px"));
    // The fit menu's fourth entry is 1920, so 4000 × 3000 fits to 1920 × 1920·3000/4000 = 1920 ×
    // 1440.
    tab->fitMenu()->actions()[3]->trigger();
    EXPECT_EQ(editor.model->fitLongest(), 1920);
    EXPECT_EQ(tab->copyLabel()->text(), QStringLiteral("1920 × 1440 px"));

    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    EXPECT_EQ(editor.model->exactWidth(), 4000);
    // The third size preset sets 1080 × 1920.
    tab->sizeMenu()->actions()[2]->trigger(); // Story 9:16
    EXPECT_EQ(editor.model->exactWidth(), 1080);
    EXPECT_EQ(editor.model->exactHeight(), 1920);
    editor.model->setExactWidth(1920);
    editor.model->setExactHeight(1080);
    // Swap exchanges width and height in the model and updates the field. A second swap restores
    // them.
    tab->swapButton()->click();
    EXPECT_EQ(editor.model->exactWidth(), 1080);
    EXPECT_EQ(editor.model->exactHeight(), 1920);
    EXPECT_EQ(tab->widthField()->text(), QLocale().toString(1080));
    tab->swapButton()->click();
    EXPECT_EQ(editor.model->exactWidth(), 1920);
    EXPECT_EQ(editor.model->exactHeight(), 1080);
    EXPECT_EQ(tab->swapButton()->toolTip(), QStringLiteral("Swap width and height"));
}

TEST(PhotoSizeTab, TheExactCaptionTellsWhatHappensToThePicture)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(1400, 1050)), QSize(4032, 3024));
    editor.view.show();
    editor.model->setTab(PhotoEditorModel::Tab::size);
    PhotoSizeTab* tab = editor.view.sizeTab();
    EXPECT_FALSE(tab->croppedLabel()->isVisible());
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::exact);
    // Exact mode starts from the picture's own size, 4032 × 3024.
    EXPECT_EQ(editor.model->exactWidth(), 4032);
    EXPECT_EQ(editor.model->exactHeight(), 3024);
    // The crop fit imposes the shape, so the frame shows.
    EXPECT_EQ(tab->exactCaptionLabel()->text(), QStringLiteral("Drag the frame to choose what stays. The rest is cut off."));
    // With the crop fit, an exact size shows the crop frame.
    EXPECT_TRUE(editor.view.preview()->showsCropFrame());

    editor.model->setExactFit(PhotoEditorModel::ExactFit::stretch);
    EXPECT_FALSE(editor.view.preview()->showsCropFrame());
    EXPECT_EQ(tab->exactCaptionLabel()->text(), QStringLiteral("The picture already has this shape."));
    // 4033 × 3024 still reads as the picture's shape, so the ratio check allows a small
    // difference.
    editor.model->setExactWidth(4033);
    EXPECT_EQ(tab->exactCaptionLabel()->text(), QStringLiteral("The picture already has this shape."));
    editor.model->setExactWidth(1080);
    editor.model->setExactHeight(1080);
    EXPECT_EQ(tab->exactCaptionLabel()->text(), QStringLiteral("The whole picture is stretched to the new shape."));
    EXPECT_EQ(tab->copyLabel()->text(), QStringLiteral("1080 × 1080 px"));
    // Stretching to 1080 × 1080 makes the preview square at the fitted 412 × 412.
    EXPECT_EQ(editor.view.preview()->pictureRect().size(), QSize(412, 412));

    editor.model->setExactFit(PhotoEditorModel::ExactFit::crop);
    EXPECT_EQ(tab->exactCaptionLabel()->text(), QStringLiteral("Drag the frame to choose what stays. The rest is cut off."));
    EXPECT_TRUE(tab->croppedLabel()->isVisible());
    // The cropped label shows the crop rectangle's size, formatted as the crop tab formats it.
    EXPECT_EQ(tab->croppedLabel()->text(), PhotoCropTab::pixelSizeText(editor.model->pixelCropRect().size()));

    // A fit below 16 makes a 16-pixel copy; one above the picture keeps its size.
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::original);
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::fit);
    // A fit of 5 yields a 16-pixel side. A fit above the picture does not enlarge it past the
    // crop.
    editor.model->setFitLongest(5);
    EXPECT_EQ(editor.model->outputPixelSize().width(), 16);
    editor.model->setFitLongest(100000);
    EXPECT_EQ(editor.model->outputPixelSize(), editor.model->pixelCropRect().size());
}

TEST(PhotoSizeTab, TheCommonSizesMenuOpensWithoutHoldingTheCaller)
{
    Editor editor(QStringLiteral("photo.jpg"), halfRed(QSize(400, 300)), QSize(400, 300));
    editor.view.show();
    editor.model->setTab(PhotoEditorModel::Tab::size);
    editor.model->setSizeMode(PhotoEditorModel::SizeMode::fit);
    QToolButton* chevron = nullptr;
    for (QToolButton* button : editor.view.sizeTab()->findChildren<QToolButton*>())
        if (button->toolTip() == QStringLiteral("Common sizes") && button->isVisible())
            chevron = button;
    ASSERT_TRUE(chevron);
    // Clicking the chevron opens the menu without blocking, so the test continues while it is
    // shown. The last fit entry is 512.
    chevron->click();
    EXPECT_TRUE(editor.view.sizeTab()->fitMenu()->isVisible());
    editor.view.sizeTab()->fitMenu()->actions().last()->trigger();
    editor.view.sizeTab()->fitMenu()->hide();
    EXPECT_EQ(editor.model->fitLongest(), 512);
}

TEST(PhotoAdjustTab, ALiftThatFindsNothingTurnsOnlyTheSwitchBackOff)
{
    auto services = std::make_shared<HeldLiftServices>();
    auto* model = new PhotoEditorModel(fileNamed(QStringLiteral("flat.jpg")), halfRed(QSize(400, 300)), QSize(400, 300),
                                       false, SettingsSnapshot(), 70, services);
    PhotoEditorView view(model, [] {}, [] {});
    model->setParent(&view);
    view.show();
    view.adjustTab()->removeSwitch()->click();
    ASSERT_TRUE(services->held);
    // While the lift runs the copy is already headed for PNG.
    EXPECT_EQ(model->format(), ImageOutput::png);
    // Starting the lift already switches the JPEG's copy to PNG and records that the switch was
    // made for the lift.
    EXPECT_TRUE(model->switchedToPNG());

    services->held(std::nullopt, QStringLiteral("No subject found in this image"));
    // The failed lift turns the switch off and shows its message, and nothing else is undone.
    EXPECT_FALSE(model->removeBackground());
    EXPECT_TRUE(view.adjustTab()->errorLabel()->isVisible());
    // Nothing else changes: the PNG stays chosen, so there is a copy to save, and Reset All
    // takes it back.
    EXPECT_EQ(model->format(), ImageOutput::png);
    EXPECT_TRUE(model->switchedToPNG());
    EXPECT_TRUE(view.buttons()->isActionEnabled());
    view.resetAllButton()->click();
    // Reset All clears the automatic PNG, leaving no format chosen and nothing to save.
    EXPECT_FALSE(model->format().has_value());
    EXPECT_FALSE(view.buttons()->isActionEnabled());

    // A format the user chose stays chosen.
    model->setFormat(ImageOutput::tiff);
    view.adjustTab()->removeSwitch()->click();
    services->held(std::nullopt, QStringLiteral("No subject found in this image"));
    // A format the user set is not replaced by PNG, and a failure leaves it as it was.
    EXPECT_EQ(model->format(), ImageOutput::tiff);
}
