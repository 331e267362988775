/*
 * Tests the photo editor's export tab, first through its static wording helpers and then as a live
 * tab built by ExportEditor. HeldServices holds back each delayed call and each estimate callback
 * instead of running it. A test therefore moves time with runTimers and finishes an estimate by
 * calling a held answer with a size or with nothing. Rendering hands back the source, subject
 * lifting gives no result, and every file counts as JPG. Each live test changes the model or a
 * control, then reads the tab's labels, notes and spinner.
 */
#include "editors/photo/PhotoEditorModel.h"
#include "editors/photo/PhotoExportTab.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QSlider>
#include <QUrl>

using namespace qv;

namespace {

// Estimates held back until the test answers them; time moved by hand.
class HeldServices : public PhotoEditorServices {
public:
    // Functions passed to after(), kept in call order until runTimers; the delay and the context
    // object are dropped.
    QList<std::function<void()>> timers;
    // The done callbacks of estimate requests, in request order; the model stays estimating until
    // a test takes one and calls it.
    QList<std::function<void(std::optional<Estimate>)>> answers;

    void after(int, QObject*, std::function<void()> function) override { timers.append(std::move(function)); }
    void runTimers()
    {
        // Emptying the list before running means a timer that schedules another puts it in the
        // fresh list, so it waits for the next runTimers instead of running in this pass.
        const auto due = std::exchange(timers, {});
        for (const auto& function : due)
            function();
    }
    void render(const QImage& source, const PhotoAdjustments&, const std::optional<QString>&,
                std::function<void(QImage)> done) override
    {
        // Answers at once with the unchanged source, so no render is ever pending.
        done(source);
    }
    void liftSubject(const QImage&, std::function<void(std::optional<QImage>, QString)> done) override
    {
        done(std::nullopt, {});
    }
    void estimate(const EstimateRequest&, std::stop_token, std::function<void(std::optional<Estimate>)> done) override
    {
        // The stop token is ignored; a request that the model stops still holds its callback here,
        // so the answer count shows how many requests actually began.
        answers.append(std::move(done));
    }
    ImageOutput sameFormatOutput(const FileInfo&) override { return ImageOutput::jpg; }
    double outputQuality(ImageOutput, std::optional<int> source, const SettingsSnapshot& settings) override
    {
        // Quality is the lower of the settings' JPEG quality and the source percent as a fraction:
        // with default settings, a source of 70 gives 0.7, a source of 95 gives 0.85, and no
        // source gives 0.85.
        return source ? std::min(settings.jpegQuality, *source / 100.0) : settings.jpegQuality;
    }
};

// A local JPG whose byte size is the original that the estimate wording compares against.
FileInfo photoFile(qint64 size)
{
    FileInfo file;
    file.url = QUrl::fromLocalFile(QStringLiteral("/pictures/photo.jpg"));
    file.name = QStringLiteral("photo.jpg");
    file.ext = QStringLiteral("jpg");
    file.format = formatForExtension(QStringLiteral("jpg"));
    file.size = size;
    return file;
}

struct ExportEditor {
    // Declared before model, so it already exists when the model's initializer copies the pointer
    // into the model.
    std::shared_ptr<HeldServices> services = std::make_shared<HeldServices>();
    PhotoEditorModel* model;
    PhotoExportTab tab;

    // The 40×30 preview stands for a 4000×3000 picture with no alpha; quality is the source JPEG
    // quality in percent, or none when unknown.
    explicit ExportEditor(std::optional<int> quality = 70, qint64 size = 2'000'000)
        : model(new PhotoEditorModel(photoFile(size), QImage(40, 30, QImage::Format_RGB32), QSize(4000, 3000), false,
                                     SettingsSnapshot(), quality, services)),
          tab(model)
    {
        // Parenting makes the tab own the model and delete it when the editor goes out of scope.
        model->setParent(&tab);
        // isVisible is true only for widgets whose window is shown, so the visibility checks need
        // this.
        tab.show();
    }
};

// Uses the current locale's decimal sign, so 1.3 reads as "1.3 MB" or "1,3 MB" to match what the
// tab prints.
QString megabytes(double value)
{
    return QLocale().toString(value, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

// Exactness only drops "about"; no estimate is a dash either way. For example, 1,300,000 of
// 2,000,000 is 0.65 of the original, worded as 35 % smaller.
TEST(PhotoExportTabWords, TheEstimateIsWordedAgainstTheOriginalSize)
{
    EXPECT_EQ(PhotoExportTab::estimateText(std::nullopt, false, 2'000'000), QStringLiteral("\u2013"));
    EXPECT_EQ(PhotoExportTab::estimateText(std::nullopt, true, 2'000'000), QStringLiteral("\u2013"));
    EXPECT_EQ(PhotoExportTab::estimateText(1'000'000, true, 2'000'000), "1 MB, 50 % smaller");
    EXPECT_EQ(PhotoExportTab::estimateText(1'300'000, false, 2'000'000), "about 1.3 MB, 35 % smaller");
    EXPECT_EQ(PhotoExportTab::estimateText(2'000'000, false, 2'000'000), "about the same, 2 MB");
    EXPECT_EQ(PhotoExportTab::estimateText(2'000'000, true, 2'000'000), "2 MB, the same");
    EXPECT_EQ(PhotoExportTab::estimateText(2'100'000, true, 2'000'000), "2.1 MB, 5 % larger");
    EXPECT_EQ(PhotoExportTab::estimateText(2'100'000, false, 2'000'000), "about 2.1 MB, 5 % larger");
    // Half a percent rounds away from zero; under half a percent either way is the same.
    EXPECT_EQ(PhotoExportTab::estimateText(1'990'000, true, 2'000'000), "2 MB, 1 % smaller");
    // 2,010,000 is 0.5 % over, which rounds up to 1 %, while 2,009,000 is 0.45 % over, which
    // rounds to 0 and reads as the same.
    EXPECT_EQ(PhotoExportTab::estimateText(2'010'000, true, 2'000'000), "2 MB, 1 % larger");
    EXPECT_EQ(PhotoExportTab::estimateText(2'009'000, false, 2'000'000), "about the same, 2 MB");
    // An empty original gets no percentage.
    EXPECT_EQ(PhotoExportTab::estimateText(12'345, true, 0), "12 KB");
    // With no percentage to give, small sizes are worded in KB: 12,345 bytes reads as 12 KB.
    EXPECT_EQ(PhotoExportTab::estimateText(12'345, false, 0), "about 12 KB");
}

TEST(PhotoExportTabWords, TheQualityIsAWholePercentLikeTheOriginalOnlyWhenHeldDown)
{
    // The suffix appears only when the second flag is false and the third is true; 0.125 rounds
    // half up to 13 %.
    EXPECT_EQ(PhotoExportTab::qualityText(0.85, false, false), "85 %");
    EXPECT_EQ(PhotoExportTab::qualityText(0.7, false, true), "70 %, like the original");
    EXPECT_EQ(PhotoExportTab::qualityText(0.8, true, true), "80 %");
    EXPECT_EQ(PhotoExportTab::qualityText(0.125, true, false), "13 %");
}

TEST(PhotoExportTab, TheCopyLineShowsADashThenASpinnerThenTheEstimate)
{
    ExportEditor editor;
    EXPECT_EQ(editor.tab.originalSizeLabel()->text(), "2 MB");
    EXPECT_EQ(editor.tab.copySizeLabel()->text(), QStringLiteral("\u2013"));
    EXPECT_FALSE(editor.tab.estimatingIndicator()->isVisible());

    // Entering the export tab starts an estimate: the spinner replaces the copy line until an
    // answer arrives.
    editor.model->setTab(PhotoEditorModel::Tab::exportTab);
    EXPECT_TRUE(editor.tab.estimatingIndicator()->isVisible());
    EXPECT_FALSE(editor.tab.copySizeLabel()->isVisible());
    // The request is sent only when the delayed call runs, so exactly one answer is waiting after
    // this.
    editor.services->runTimers();
    ASSERT_EQ(editor.services->answers.size(), 1);
    editor.services->answers.takeFirst()(PhotoEditorServices::Estimate{1'300'000, false});
    EXPECT_FALSE(editor.tab.estimatingIndicator()->isVisible());
    EXPECT_TRUE(editor.tab.copySizeLabel()->isVisible());
    EXPECT_EQ(editor.tab.copySizeLabel()->text(), "about " + megabytes(1.3) + ", 35 % smaller");

    // The last estimate stays while a newer one runs; one without a result shows the dash.
    editor.model->setStripMetadata(true);
    // While the new estimate runs, the model keeps reporting the previous size.
    EXPECT_TRUE(editor.tab.estimatingIndicator()->isVisible());
    EXPECT_EQ(editor.model->estimatedBytes(), 1'300'000);
    editor.services->runTimers();
    // An empty answer clears the line to a dash and marks the estimate as not exact.
    editor.services->answers.takeFirst()(std::nullopt);
    EXPECT_EQ(editor.tab.copySizeLabel()->text(), QStringLiteral("\u2013"));
    EXPECT_FALSE(editor.model->estimateIsExact());
}

TEST(PhotoExportTab, EveryChangeOnTheTabAsksForANewEstimateAndLeavingItStopsTheSpinner)
{
    ExportEditor editor;
    editor.model->setTab(PhotoEditorModel::Tab::exportTab);
    // setCurrentIndex does not emit activated, so it is emitted by hand to act as a user's choice.
    editor.tab.formatMenu()->setCurrentIndex(editor.tab.formatMenu()->findText("PNG"));
    Q_EMIT editor.tab.formatMenu()->activated(editor.tab.formatMenu()->currentIndex());
    editor.model->setFormat(std::nullopt);
    editor.tab.qualitySlider()->setValue(PhotoExportTab::qualitySteps / 3);
    editor.model->resetAll();
    editor.services->runTimers();
    // Only the last one is still wanted: the others were stopped before they began.
    EXPECT_EQ(editor.services->answers.size(), 1);
    // Leaving the tab ends estimating, and running the timers afterwards asks for nothing more.
    editor.model->setTab(PhotoEditorModel::Tab::size);
    EXPECT_FALSE(editor.model->estimating());
    editor.services->runTimers();
    EXPECT_EQ(editor.services->answers.size(), 1);
}

TEST(PhotoExportTab, AnUntouchedJpegIsCopiedAsItIsUntilTheSliderMoves)
{
    ExportEditor editor;
    editor.model->setTab(PhotoEditorModel::Tab::exportTab);
    // An untouched JPEG at its own quality of 70 marks both the format and the quality as the
    // original's.
    EXPECT_EQ(editor.tab.formatMenu()->currentText(), "JPG, like the original");
    EXPECT_EQ(editor.tab.qualityLabel()->text(), "70 %, like the original");
    EXPECT_TRUE(editor.tab.losslessNote()->isVisible());
    EXPECT_EQ(editor.tab.losslessNote()->text(),
              "Nothing changes in the picture, so it is copied as it is. Move the slider to compress it.");
    EXPECT_FALSE(editor.tab.qualityNote()->isVisible());

    // Seven ninths of the slider's steps reads as 0.8, which is no longer the source's 0.7, so the
    // picture gets re-encoded.
    editor.tab.qualitySlider()->setValue(PhotoExportTab::qualitySteps * 7 / 9); // 0.8
    EXPECT_EQ(editor.tab.qualityLabel()->text(), "80 %");
    EXPECT_FALSE(editor.tab.losslessNote()->isVisible());

    // Another format re-encodes too.
    editor.model->setFormat(ImageOutput::heic);
    EXPECT_FALSE(editor.tab.losslessNote()->isVisible());
}

TEST(PhotoExportTab, AJpegOfTheSettingsQualityOrAboveReadsWithoutLikeTheOriginal)
{
    // A source at 95 is capped by the settings' 0.85, and the result differs from the source, so
    // no "like the original"; an unknown source gives the same 85 %.
    ExportEditor editor(95);
    EXPECT_EQ(editor.tab.qualityLabel()->text(), "85 %");
    ExportEditor unknown(std::nullopt);
    EXPECT_EQ(unknown.tab.qualityLabel()->text(), "85 %");
}

TEST(PhotoExportTab, TheMetadataSwitchIsExplained)
{
    ExportEditor editor;
    bool found = false;
    // Only a shown label counts, so the explanation must be visible by default without switching
    // tabs.
    for (QLabel* label : editor.tab.findChildren<QLabel*>())
        found = found || (label->text() == "Camera details, location and dates." && label->isVisible());
    EXPECT_TRUE(found);
}

TEST(PhotoExportTab, ATallerColumnLeavesItsRoomBelowTheControls)
{
    // The tabs share the column's height with the tallest of them.
    ExportEditor editor;
    // Activating the layout first makes the position read after a resize reflect the new height.
    const auto top = [&](QWidget* widget) {
        editor.tab.layout()->activate();
        return widget->mapTo(&editor.tab, QPoint()).y();
    };
    editor.tab.resize(290, editor.tab.sizeHint().height());
    const int natural = top(editor.tab.originalSizeLabel());
    // Three hundred extra pixels of height must leave the original size label where it was, so the
    // spare room goes below the controls.
    editor.tab.resize(290, editor.tab.sizeHint().height() + 300);
    EXPECT_EQ(top(editor.tab.originalSizeLabel()), natural);
}
