/*
 * Builds the analog input, analog output, RTD and ModBus test pages, each a view over its model.
 * Each constructor lays out the controls with their ids and wires the user actions: most model
 * calls go through Step (a job, then Show), while some settings call the model directly and then
 * Show. Show copies the model's texts into the controls, and on the AI, RTD and ModBus pages it
 * starts or stops the refresh timer to match the model. The AI, AO and RTD pages run the model's
 * Activate as a job; the ModBus page runs it directly.
 */
#include "iocal/CalPages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "iocal/ValueDialogs.h"
#include "shell/JobRunner.h"

namespace kestrune::iocal {

namespace {

// The button is created without a parent and gets one when it is added to a layout.
QPushButton* Button(int id, const QString& text) {
    auto* button = new QPushButton(text);
    WithId(button, id);
    return button;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CAiCalPage::CAiCalPage(CAiCalModel& model, JobRunner& worker, QWidget* parent)
    : CMyPropertyPage(kTemplate, tr("Calibrate AI"), worker, parent), model_(model) {
    channel_ = new QComboBox;
    WithId(channel_, 1029);
    // The entries map to channel indexes 0 to 3, which SelectChannel receives.
    channel_->addItems({"AI 1", "AI 2", "AI 3", "AI 4"});
    value_ = TextField(1304);
    update_ = new QCheckBox(tr("&Update"));
    WithId(update_, 1049);
    points_ = new QComboBox;
    WithId(points_, 1312);
    // The index (0, 1 or 2) goes to SetPointCount, and Show reads it back through PointCountIndex;
    // for example, "3 Point" is index 1.
    points_->addItems({"2 Point", "3 Point", "5 Point"});
    // Clicking range or bias runs the model's editor as a job.
    range_ = ClickField(1249, [this] { model_.EditRange(); });
    bias_ = ClickField(1045, [this] { model_.EditBias(); });
    auto* zero = Button(1305, tr("&Zero Input"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Source:")));
    top->addWidget(channel_);
    top->addWidget(new QLabel(tr("Value:")));
    top->addWidget(value_);
    top->addWidget(new QLabel(tr("eng. units")));
    top->addWidget(update_);

    auto* calibration = new QGroupBox(tr("Calibration"));
    auto* grid = new QGridLayout(calibration);
    grid->addWidget(points_, 0, 0);
    grid->addWidget(new QLabel(tr("Entry")), 0, 1);
    grid->addWidget(new QLabel(tr("Reading")), 0, 2);
    grid->addWidget(new QLabel(tr("Target")), 0, 3);
    const char* names[5] = {"&Low Cal Point", "&25% Cal Point", "&50% Cal Point", "&75% Cal Point",
                            "&100% Cal Point"};
    // Row k (0 to 4) takes its ids from kPointButtons, kEntries, kReadings and kTargets, and
    // occupies grid row k + 1, below the heading row.
    for (int k = 0; k < 5; ++k) {
        const auto i = static_cast<size_t>(k);
        pointButtons_[i] = Button(kPointButtons[i], tr(names[k]));
        entries_[i] = TextField(kEntries[i]);
        readings_[i] = TextField(kReadings[i]);
        targets_[i] = TextField(kTargets[i]);
        grid->addWidget(pointButtons_[i], k + 1, 0);
        grid->addWidget(entries_[i], k + 1, 1);
        grid->addWidget(readings_[i], k + 1, 2);
        grid->addWidget(targets_[i], k + 1, 3);
        // k is captured by value, so each button presses its own point; the press runs as a job.
        connect(pointButtons_[i], &QPushButton::clicked, this,
                [this, k] { Step([this, k] { model_.PressPoint(k); }); });
    }

    auto* side = new QVBoxLayout;
    auto* rangeBox = new QGroupBox(tr("Range"));
    (new QVBoxLayout(rangeBox))->addWidget(range_);
    auto* biasBox = new QGroupBox(tr("Bias"));
    (new QVBoxLayout(biasBox))->addWidget(bias_);
    side->addWidget(rangeBox);
    side->addWidget(biasBox);
    side->addWidget(zero);
    side->addStretch();
    side->addWidget(RecordButton());

    // The live value over the last minute, while "Update" is on. Its place stays when it is
    // hidden, so the page need not grow (and squeeze its fields) when it appears.
    trend_ = new CTrendPlot;
    QSizePolicy policy = trend_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    trend_->setSizePolicy(policy);

    auto* middle = new QHBoxLayout;
    middle->addWidget(calibration);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(trend_);
    layout->addLayout(middle);

    // activated fires only when the user chooses an entry, not when Show calls setCurrentIndex, so
    // Show never feeds back into the model.
    connect(channel_, &QComboBox::activated, this,
            [this](int index) { Step([this, index] { model_.SelectChannel(index); }); });
    connect(points_, &QComboBox::activated, this, [this](int index) {
        // The point count and Update change the model directly, without a job, and are shown at
        // once.
        model_.SetPointCount(index);
        Show();
    });
    // clicked fires only on a user toggle, not on setChecked in Show.
    connect(update_, &QCheckBox::clicked, this, [this](bool on) {
        model_.SetUpdate(on);
        Show();
    });
    connect(zero, &QPushButton::clicked, this, [this] { Step([this] { model_.Zero(); }); });
    Show();
}

void CAiCalPage::Activate() {
    // Activation runs as a job, so it is skipped if another job is running.
    Step([this] { model_.Activate(); });
}

void CAiCalPage::Deactivate() {
    // Deactivation calls the model directly, even while a job runs. Show then stops the refresh if
    // the model's timer is off.
    model_.Deactivate();
    Show();
}

void CAiCalPage::Show() {
    channel_->setCurrentIndex(model_.Channel());
    SetFieldText(value_, model_.ValueText());
    update_->setChecked(model_.Updating());
    // The trend is visible only while updating. Its space is kept when it is hidden.
    trend_->setVisible(model_.Updating());
    trend_->SetTrend(model_.Trend());
    trend_->SetMinimumSpan(model_.TrendMinimumSpan());
    points_->setCurrentIndex(model_.PointCountIndex());
    SetFieldText(range_, model_.RangeText());
    SetFieldText(bias_, model_.BiasText());
    for (int k = 0; k < 5; ++k) {
        const auto i = static_cast<size_t>(k);
        // Only the button for the model's EnabledPoint is enabled: EnabledPoint 2 enables only
        // "50% Cal Point", and a value outside 0 to 4 disables all five.
        pointButtons_[i]->setEnabled(model_.EnabledPoint() == k);
        SetFieldText(entries_[i], model_.EntryText(k));
        SetFieldText(readings_[i], model_.ReadingText(k));
        SetFieldText(targets_[i], model_.TargetText(k));
    }
    FollowTimer(model_.TimerRunning());
}

// ---------------------------------------------------------------------------------------------

CAoCalPage::CAoCalPage(CAoCalModel& model, JobRunner& worker, QWidget* parent)
    : CMyPropertyPage(kTemplate, tr("Calibrate AO"), worker, parent), model_(model) {
    // Each of the three output fields opens its editor as a job when clicked.
    eng_ = ClickField(1041, [this] { model_.EditEngValue(); });
    percent_ = ClickField(1370, [this] { model_.EditPercent(); });
    ma_ = ClickField(1042, [this] { model_.EditMa(); });
    auto* send = Button(1012, tr("Send AO Value"));
    // Sending the value runs as a job, and Show refreshes all nine fields afterwards.
    connect(send, &QPushButton::clicked, this, [this] { Step([this] { model_.SendValue(); }); });

    auto* output = new QHBoxLayout;
    // Each form gets its own titled group box holding its field, laid out left to right before the
    // Send button.
    const std::pair<const char*, QLineEdit*> forms[] = {
        {"Eng. Units", eng_}, {"%FS", percent_}, {"mA", ma_}};
    for (const auto& [title, field] : forms) {
        auto* box = new QGroupBox(tr(title));
        (new QVBoxLayout(box))->addWidget(field);
        output->addWidget(box);
    }
    output->addWidget(send);

    minMa_ = TextField(1145);
    maxMa_ = TextField(1146);
    engMin_ = TextField(1149);
    engMax_ = TextField(1150);
    initial_ = TextField(1154);
    bias_ = TextField(1010);
    struct Row {
        int button;
        const char* text;
        QLineEdit* field;
        std::function<void()> action;
    };
    // rows fills a grid with one button and field pair per row, both running the same action as a
    // job.
    auto rows = [this](QGroupBox* box, std::initializer_list<Row> list) {
        auto* grid = new QGridLayout(box);
        int r = 0;
        for (const Row& row : list) {
            auto* button = Button(row.button, tr(row.text));
            // The action is copied into the lambda because the Row objects live only for the
            // duration of the rows call.
            connect(button, &QPushButton::clicked, this, [this, a = row.action] { Step(a); });
            // The edit beside the button does the same when clicked.
            OnClick(row.field, row.action);
            grid->addWidget(button, r, 0);
            grid->addWidget(row.field, r, 1);
            ++r;
        }
    };
    auto* maBox = new QGroupBox(tr("Calibration (mA)"));
    // Low and High run the model's MinimumLevel and MaximumLevel steps, from the button or from a
    // click on the field.
    rows(maBox, {{1148, "&Low", minMa_, [this] { model_.MinimumLevel(); }},
                 {1151, "&High", maxMa_, [this] { model_.MaximumLevel(); }}});
    auto* engBox = new QGroupBox(tr("Engineering Units"));
    rows(engBox, {{1031, "L&ow", engMin_, [this] { model_.EditEngMin(); }},
                  {1144, "H&igh", engMax_, [this] { model_.EditEngMax(); }}});
    auto* otherBox = new QGroupBox;
    rows(otherBox, {{1156, "Initial %", initial_, [this] { model_.EditInitial(); }},
                    {1147, "Engr Bias", bias_, [this] { model_.EditBias(); }}});
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(maBox);
    boxes->addWidget(engBox);
    boxes->addWidget(otherBox);
    auto* record = new QHBoxLayout;
    record->addStretch();
    record->addWidget(RecordButton());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(output);
    layout->addLayout(boxes);
    layout->addStretch();
    layout->addLayout(record);
    Show();
}

// Activation runs as a job, so it is skipped if another job is running.
void CAoCalPage::Activate() {
    Step([this] { model_.Activate(); });
}

// This Show copies the nine texts and never calls FollowTimer, so it does not start the page's
// refresh.
void CAoCalPage::Show() {
    SetFieldText(eng_, model_.EngText());
    SetFieldText(percent_, model_.PercentText());
    SetFieldText(ma_, model_.MaText());
    SetFieldText(minMa_, model_.MinMaText());
    SetFieldText(maxMa_, model_.MaxMaText());
    SetFieldText(engMin_, model_.EngMinText());
    SetFieldText(engMax_, model_.EngMaxText());
    SetFieldText(initial_, model_.InitialText());
    SetFieldText(bias_, model_.BiasText());
}

// ---------------------------------------------------------------------------------------------

CRtdCalPage::CRtdCalPage(CRtdCalModel& model, JobRunner& worker, QWidget* parent)
    : CMyPropertyPage(kTemplate, tr("Calibrate RTD"), worker, parent), model_(model) {
    channel_ = new QComboBox;
    WithId(channel_, 1030);
    // Channel indexes 0 and 1 go to SelectChannel.
    channel_->addItems({"RTD 1", "RTD 2"});
    value_ = TextField(1003);
    update_ = new QCheckBox(tr("Update"));
    WithId(update_, 1052);
    bias_ = ClickField(1000, [this] { model_.EditBias(); });
    units_ = new QComboBox;
    WithId(units_, 1045);
    // Index 1 means English; SelectUnits receives index == 1.
    units_->addItems({"Metric", "English"});

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Source:")), 0, 0);
    grid->addWidget(channel_, 0, 1);
    valueUnit_ = new QLabel;
    biasUnit_ = new QLabel;
    grid->addWidget(new QLabel(tr("Value:")), 1, 0);
    grid->addWidget(value_, 1, 1);
    // The value and bias unit labels both show the model's single UnitText.
    grid->addWidget(valueUnit_, 1, 2);
    grid->addWidget(update_, 1, 3);
    auto* calibration = new QGroupBox(tr("Calibration"));
    auto* calLayout = new QHBoxLayout(calibration);
    calLayout->addWidget(new QLabel(tr("Bias:")));
    calLayout->addWidget(bias_);
    calLayout->addWidget(biasUnit_);
    auto* unitsBox = new QGroupBox(tr("Units"));
    auto* unitsLayout = new QGridLayout(unitsBox);
    unitsLayout->addWidget(new QLabel(tr("RTD Units:")), 0, 0);
    unitsLayout->addWidget(units_, 0, 1);
    unitsLayout->addWidget(new QLabel(tr("(This applies to all RTDs)")), 1, 0, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(calibration);
    layout->addWidget(unitsBox);
    layout->addStretch();
    auto* record = new QHBoxLayout;
    record->addStretch();
    record->addWidget(RecordButton());
    layout->addLayout(record);

    connect(channel_, &QComboBox::activated, this,
            [this](int index) { Step([this, index] { model_.SelectChannel(index); }); });
    connect(update_, &QCheckBox::clicked, this, [this](bool on) {
        model_.SetUpdate(on);
        Show();
    });
    connect(units_, &QComboBox::activated, this, [this](int index) {
        // If Step refuses because another job runs, Show puts the combo back to the model's units,
        // so it never shows a choice that was not applied.
        if (!Step([this, index] { model_.SelectUnits(index == 1); }))
            Show();
    });
    Show();
}

void CRtdCalPage::Activate() {
    // Activation runs as a job, so it is skipped if another job is running.
    Step([this] { model_.Activate(); });
}

void CRtdCalPage::Deactivate() {
    // Deactivation calls the model directly, then Show stops the refresh when the model's timer is
    // off.
    model_.Deactivate();
    Show();
}

void CRtdCalPage::Show() {
    channel_->setCurrentIndex(model_.Channel());
    SetFieldText(value_, model_.ValueText());
    SetFieldText(bias_, model_.BiasText());
    valueUnit_->setText(QString::fromStdString(model_.UnitText()));
    biasUnit_->setText(QString::fromStdString(model_.UnitText()));
    // The combo index is 1 when EnglishSelected is true and 0 otherwise.
    units_->setCurrentIndex(model_.EnglishSelected() ? 1 : 0);
    FollowTimer(model_.TimerRunning());
}

// ---------------------------------------------------------------------------------------------

CMbTestPage::CMbTestPage(CMbTestModel& model, JobRunner& worker, QWidget* parent)
    : CMyPropertyPage(kTemplate, tr("Test ModBus"), worker, parent), model_(model) {
    delay_ = TextField(1000);
    writes_ = TextField(1001);
    update_ = new QCheckBox(tr("Update"));
    WithId(update_, 1053);
    // Start and End are editable, and their texts are read only when Read is clicked.
    start_ = new QLineEdit;
    WithId(start_, 1038);
    end_ = new QLineEdit;
    WithId(end_, 1039);
    list_ = new QPlainTextEdit;
    WithId(list_, 1025);
    auto* read = Button(1040, tr("Read"));
    auto* write = Button(1013, tr("Write"));
    auto* clear = Button(1014, tr("Clear List"));
    auto* test = Button(1012, tr("Send Test "));

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(tr("Response Delay:")), 0, 0);
    top->addWidget(delay_, 0, 1);
    top->addWidget(update_, 0, 2);
    top->addWidget(new QLabel(tr("Number of EEPROM writes:")), 1, 0);
    top->addWidget(writes_, 1, 1);
    auto* query = new QGroupBox(tr("Register Query"));
    auto* queryLayout = new QGridLayout(query);
    queryLayout->addWidget(new QLabel(tr("Start Reg:")), 0, 0);
    queryLayout->addWidget(start_, 0, 1);
    queryLayout->addWidget(new QLabel(tr("End Reg:")), 1, 0);
    queryLayout->addWidget(end_, 1, 1);
    queryLayout->addWidget(read, 2, 0);
    queryLayout->addWidget(write, 2, 1);
    queryLayout->addWidget(clear, 3, 0);
    queryLayout->addWidget(test, 3, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(query);
    body->addWidget(list_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body);

    connect(update_, &QCheckBox::clicked, this, [this](bool on) {
        model_.SetUpdate(on);
        Show();
    });
    connect(read, &QPushButton::clicked, this, [this] {
        // The register texts are copied at click time, so the job uses them even if the fields
        // change while it runs.
        Step([this, s = start_->text().toStdString(), e = end_->text().toStdString()] {
            model_.Read(s, e);
        });
    });
    // The list text is copied when Write is clicked and handed to the job.
    connect(write, &QPushButton::clicked, this, [this] {
        Step([this, text = list_->toPlainText().toStdString()] { model_.Write(text); });
    });
    // The list is the technician's to edit between jobs; a job reads and fills it.
    connect(list_, &QPlainTextEdit::textChanged, this, [this] {
        // The technician's edits reach the model only when no job is running.
        if (!worker_.IsBusy())
            model_.SetList(list_->toPlainText().toStdString());
    });
    // BusyChanged drives setReadOnly directly, so the list is read-only while the runner reports
    // busy.
    connect(&worker_, &JobRunner::BusyChanged, list_, &QPlainTextEdit::setReadOnly);
    connect(clear, &QPushButton::clicked, this, [this] {
        // Clearing calls the model directly, without a job, then shows the result.
        model_.ClearList();
        Show();
    });
    connect(test, &QPushButton::clicked, this, [this] { Step([this] { model_.SendTest(); }); });
    Show();
}

void CMbTestPage::Activate() {
    // Unlike the other pages, activation here calls the model directly, not as a job.
    model_.Activate();
    Show();
}

void CMbTestPage::Deactivate() {
    model_.Deactivate();
    Show();
}

void CMbTestPage::Show() {
    SetFieldText(delay_, model_.DelayText());
    SetFieldText(writes_, model_.WritesText());
    // The text is replaced only when it differs, because setPlainText resets the cursor and undo
    // history and emits textChanged.
    if (list_->toPlainText().toStdString() != model_.List())
        list_->setPlainText(QString::fromStdString(model_.List()));
    // The refresh timer follows the model's timer state.
    FollowTimer(model_.TimerRunning());
}

}  // namespace kestrune::iocal
