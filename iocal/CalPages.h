#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

#include "calibration/AiCalModel.h"
#include "calibration/AoCalModel.h"
#include "calibration/MbTestModel.h"
#include "calibration/RtdCalModel.h"
#include "iocal/CMyPropertyPage.h"
#include "iocal/TrendPlot.h"

namespace kestrune::iocal {

// "Calibrate AI": one analog input's live value and its 2-, 3- or 5-point calibration, zero,
// bias and range.
class CAiCalPage : public CMyPropertyPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 139;
    static constexpr std::array<int, 5> kPointButtons{1030, 1008, 1009, 1010, 1011};
    static constexpr std::array<int, 5> kEntries{1051, 1003, 1006, 1013, 1016};
    static constexpr std::array<int, 5> kReadings{1001, 1004, 1007, 1014, 1017};
    static constexpr std::array<int, 5> kTargets{1002, 1005, 1012, 1015, 1018};
    CAiCalPage(CAiCalModel& model, JobRunner& worker, QWidget* parent = nullptr);
    void Activate() override;
    void Deactivate() override;

protected:
    void Show() override;
    void Tick() override { model_.Tick(); }

private:
    CAiCalModel& model_;
    QComboBox* channel_;
    QLineEdit* value_;
    QCheckBox* update_;
    QComboBox* points_;
    QLineEdit* range_;
    QLineEdit* bias_;
    std::array<QPushButton*, 5> pointButtons_{};
    std::array<QLineEdit*, 5> entries_{}, readings_{}, targets_{};
    CTrendPlot* trend_;
};

// "Calibrate AO": the output's value in three forms, its low/high calibration and settings.
class CAoCalPage : public CMyPropertyPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 29182;
    CAoCalPage(CAoCalModel& model, JobRunner& worker, QWidget* parent = nullptr);
    void Activate() override;
    void Deactivate() override {}

protected:
    void Show() override;
    void Tick() override {}

private:
    CAoCalModel& model_;
    QLineEdit *eng_, *percent_, *ma_, *minMa_, *maxMa_, *engMin_, *engMax_, *initial_, *bias_;
};

// "Calibrate RTD": one RTD's temperature, its bias, and the units of all RTDs.
class CRtdCalPage : public CMyPropertyPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 133;
    CRtdCalPage(CRtdCalModel& model, JobRunner& worker, QWidget* parent = nullptr);
    void Activate() override;
    void Deactivate() override;

protected:
    void Show() override;
    void Tick() override { model_.Tick(); }

private:
    CRtdCalModel& model_;
    QComboBox* channel_;
    QLineEdit* value_;
    QCheckBox* update_;
    QLineEdit* bias_;
    QLabel* valueUnit_;  // "°C" or "°F", as the device reports
    QLabel* biasUnit_;
    QComboBox* units_;
};

// "Test ModBus": raw register ranges into an editable list and back, the response delay and
// the EEPROM write count.
class CMbTestPage : public CMyPropertyPage {
    Q_OBJECT
public:
    static constexpr int kTemplate = 136;
    CMbTestPage(CMbTestModel& model, JobRunner& worker, QWidget* parent = nullptr);
    void Activate() override;
    void Deactivate() override;

protected:
    void Show() override;
    void Tick() override { model_.Tick(); }

private:
    CMbTestModel& model_;
    QLineEdit *delay_, *writes_, *start_, *end_;
    QCheckBox* update_;
    QPlainTextEdit* list_;
};

}  // namespace kestrune::iocal
