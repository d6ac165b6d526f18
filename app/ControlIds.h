/*
 * Gives each dialog, page, menu command and control of the utility a fixed number, and ties a
 * widget to its number through the dynamic property named by kControlIdProperty. The ctl constants
 * name the numbers, kAll pairs the listed ones with their names for NameOf, and ControlIdOf and
 * FindControl read the property back from live widgets. Where two constants share a value, NameOf
 * answers with the row listed first in kAll and FindControl with the first widget it meets. A
 * widget is found by number only once a .ui file or code has set that property on it.
 */
#pragma once

#include <QVariant>
#include <QWidget>
#include <array>
#include <string_view>

namespace kestrune {

// Every control the program's help and tests name carries its number as the dynamic
// property "controlId".
inline constexpr const char* kControlIdProperty = "controlId";

// The numbers of the utility's dialogs and controls, one name each. Help routing, the check of
// the .ui files and the tests use these names; a .ui file carries the number itself.
namespace ctl {

// Dialogs and pages.
inline constexpr int kSystemFamily1Dialog = 1;
// Dialog and page numbers share one space with control, button and menu numbers: NameOf and
// FindControl take a plain int and cannot tell a dialog from a control, so a new value has to be
// checked against every group in this file, not only its own.
inline constexpr int kSheetCaption = 102;
// 128 is also kPcClosePort further down; only MainMenu has a row in kAll, so NameOf(128) gives
// "MainMenu" whichever of the two is meant.
inline constexpr int kMainMenu = 128;
inline constexpr int kPcPortDialog = 130;
inline constexpr int kSystemConfigDialog = 168;
inline constexpr int kTestDialog = 175;
inline constexpr int kPasswordDialog = 177;
inline constexpr int kConnectDialog = 187;
inline constexpr int kPicLoaderDialog = 235;
// The values 11229 to 11237 are all taken and shared among these dialogs, the two radio dialogs
// and one Flash Loader label (11233), so the next free value cannot be found by counting on from
// the last dialog.
inline constexpr int kFlashLoaderDialog = 11229;
inline constexpr int kNetworkViewDialog = 11231;
inline constexpr int kSystemFamily2Dialog = 11232;
inline constexpr int kSystemFamily3Dialog = 11234;
inline constexpr int kRadioConfigDialog = 11236;
inline constexpr int kSystemFamily4Dialog = 11237;

// The main sheet's own controls.
inline constexpr int kHelpButton = 9;
inline constexpr int kLevelList = 110;
inline constexpr int kCopyConfigButton = 111;
inline constexpr int kConfigChoiceList = 112;
inline constexpr int kExitButton = 135;
inline constexpr int kConnectButton = 136;
// FindControl(sheet, ctl::kConnectButton) finds the Connect button whether it reads Connect or
// Stop: the lookup reads only the controlId property, which a change of text leaves unchanged.
inline constexpr int kStatusLine = 138;

// Dialog buttons.
inline constexpr int kOkButton = 1;
// kOkButton above shares 1 with kSystemFamily1Dialog; SystemFamily1Dialog's row comes first in
// kAll, so NameOf(1) gives "SystemFamily1Dialog" even for an OK button, and FindControl(root, 1)
// returns the first widget carrying 1, dialog or button.
inline constexpr int kCancelButton = 2;

// The "please wait" dialog.
inline constexpr int kConnectMessage = 1290;

// The password dialog.
inline constexpr int kOldPasswordEdit = 1216;
// The numbers do not follow the dialog's order: verify (1217) lies between old (1216) and new
// (1218), and the labels and the Change button follow at 1291 to 1294, just after
// kConnectMessage's 1290.
inline constexpr int kVerifyPasswordEdit = 1217;
inline constexpr int kNewPasswordEdit = 1218;
// CPassword hides the new and verify labels and edits in login mode, and the Change button in
// change mode; FindControl ignores visibility, so a lookup by these numbers can still return a
// hidden widget.
inline constexpr int kOldPasswordLabel = 1291;
inline constexpr int kNewPasswordLabel = 1292;
inline constexpr int kVerifyPasswordLabel = 1293;
inline constexpr int kChangePasswordButton = 1294;

// Page base.
inline constexpr int kPageScrollBar = 1247;

// Main menu commands.
inline constexpr int kAboutCommand = 57664;
// The menu commands lie far above every control number (57664 upward), so no control number here
// can equal a command's.
inline constexpr int kExitCommand = 57665;
inline constexpr int kHelpTopicsCommand = 57667;

// The Radio Config tab's buttons, status line and labels, and the radio EEPROM viewer.
inline constexpr int kRadioFormDialog = 11235;
// NameOf(11235) gives "RadioFormDialog" and NameOf(11236) gives "RadioConfigDialog": the form and
// the tab have separate numbers, so help or a lookup meant for the tab needs kRadioConfigDialog.
inline constexpr int kRadioEepromDialog = 11230;
// The Radio Config buttons take 115 and 121 to 123, around the PC Port lists at 118, 120 and 124
// to 126 and kRfChannel's 119: the groups here follow meaning, not value, and the tabs' numbers
// interleave.
inline constexpr int kRadioReadButton = 115;
inline constexpr int kRadioWriteButton = 121;
inline constexpr int kRadioCancelButton = 122;
inline constexpr int kRadioLoadButton = 123;
inline constexpr int kRadioStatusLine = 127;
inline constexpr int kRadioSaveButton = 1047;
inline constexpr int kViewEepromButton = 1107;
inline constexpr int kRadioMacText = 1052;
inline constexpr int kRadioFirmwareText = 1053;
inline constexpr int kRadioYearText = 1082;
// Each label has a number apart from its field's: kTxRetriesLabel is 1062 while kTxRetries is
// 1026, and kRfChannelLabel is 1222 while kRfChannel is 119, so a label's number finds the label,
// never the field.
inline constexpr int kTxRetriesLabel = 1062;
inline constexpr int kBroadcastAttemptsLabel = 1063;
inline constexpr int kSyncChannelLabel = 1064;
inline constexpr int kDestAddressLabel = 1065;
inline constexpr int kSubHopAdjustLabel = 1066;
inline constexpr int kRfPacketSizeLabel = 1067;
inline constexpr int kCtsOnLabel = 1068;
inline constexpr int kCtsOnHysteresisLabel = 1069;
inline constexpr int kRfChannelLabel = 1222;
// kEepromDumpText and the three buttons below are listed for the radio EEPROM viewer
// (kRadioEepromDialog, 11230); FindControl finds them only under a root whose descendants include
// those widgets.
inline constexpr int kEepromDumpText = 1083;
inline constexpr int kEepromOkButton = 1132;
inline constexpr int kViewWithEditsButton = 1133;
inline constexpr int kViewBeforeEditsButton = 1134;

// Radio Config controls that have a help topic of their own.
inline constexpr int kNetworkId = 113;
// A help request reaches these numbers by walking up: the sheet's HelpRequest takes the first
// control upward from the asking one that carries a number, so a child without a number of its own
// resolves to the number of the control around it.
inline constexpr int kEncryptionKey = 116;
inline constexpr int kMode = 117;
inline constexpr int kRfChannel = 119;
inline constexpr int kBaudRate = 1010;
inline constexpr int kRfMode = 1012;
inline constexpr int kDuplexMode = 1013;
inline constexpr int kDestAddress = 1014;
inline constexpr int kReceiveUnicastOnly = 1018;
inline constexpr int kMaxPower = 1021;
inline constexpr int kAutoConfig = 1022;
inline constexpr int kRangeRefresh = 1023;
inline constexpr int kInterfaceTimeout = 1024;
inline constexpr int kDeliveryMode = 1025;
inline constexpr int kTxRetries = 1026;
inline constexpr int kBroadcastAttempts = 1027;
inline constexpr int kSubHopAdjust = 1028;
inline constexpr int kRfPacketSize = 1029;
inline constexpr int kCtsOn = 1030;
inline constexpr int kCtsOnHysteresis = 1031;
inline constexpr int kSyncChannel = 1032;
inline constexpr int kRtsEnabled = 1034;
inline constexpr int kModemMode = 1035;
inline constexpr int kParityMode = 1036;
inline constexpr int kRs485DeMode = 1037;
inline constexpr int kStopBitDelay = 1038;
inline constexpr int kEnableEncryption = 1040;
inline constexpr int kFrequencyOffset = 1041;
inline constexpr int kSyncToChannel = 1045;
inline constexpr int kAutoDestination = 1046;
// The labels in this group sit next to their controls in value (1220 and 1223, 1221 and 1225),
// unlike the labels further up, whose numbers are far from their fields' numbers.
inline constexpr int kClientAutoRfChannel = 1220;
inline constexpr int kOneBeaconMode = 1221;
inline constexpr int kClientAutoRfChannelLabel = 1223;
inline constexpr int kOneBeaconModeLabel = 1225;
inline constexpr int kProtocolStatus = 1255;
inline constexpr int kReceiveApi = 1256;
inline constexpr int kEnhancedApiEnable = 1258;
inline constexpr int kEnhancedReceiveApi = 1259;
inline constexpr int kTransmitApiPacket = 1260;
inline constexpr int kApiSendDataComplete = 1261;
inline constexpr int kEnhancedReceiveApiLabel = 1262;
inline constexpr int kTransmitApiPacketLabel = 1263;
inline constexpr int kApiSendDataCompleteLabel = 1264;

// The System Config tab and its family pages.
inline constexpr int kSystemRoutingList = 1048;
inline constexpr int kSystemCancelButton = 1049;
inline constexpr int kSystemWriteButton = 1050;
inline constexpr int kSystemReadButton = 1051;
inline constexpr int kSystemRoutingPicture = 1061;
inline constexpr int kSystemProductLabel = 1071;
inline constexpr int kSystemPartNumberLabel = 1072;
inline constexpr int kSystemRevisionLabel = 1073;
inline constexpr int kSystemStatusLine = 1085;
inline constexpr int kSystemSnoopCheck = 1089;
// kSystemRs232 to kSystemPortGroup (1092 to 1095) lie between the PC Port log values 1090, 1091
// and 1096, 1097, so a value picked for either tab must be checked against the other.
inline constexpr int kSystemRs232 = 1092;
inline constexpr int kSystemRs422 = 1093;
inline constexpr int kSystemRs485 = 1094;
inline constexpr int kSystemPortGroup = 1095;
inline constexpr int kSystemMaintBaudList = 1116;
inline constexpr int kSystemFamilyList = 1177;
inline constexpr int kSystemModbusMode = 1208;
inline constexpr int kSystemModbusBaud = 1211;
inline constexpr int kSystemModbusDataBits = 1212;
inline constexpr int kSystemModbusParity = 1213;
inline constexpr int kSystemModbusStopBits = 1214;
inline constexpr int kSystemModbusAddress = 1215;
// Sleep and wake each have a spin and an edit with separate numbers (1270 and 1283, 1272 and
// 1284), so a lookup returns one widget of the pair, never both.
inline constexpr int kSystemSleepSpin = 1270;
inline constexpr int kSystemWakeSpin = 1272;
inline constexpr int kSystemSleepEdit = 1283;
inline constexpr int kSystemWakeEdit = 1284;
inline constexpr int kSystemFactoryUnits = 1295;
inline constexpr int kSystemIoRevision = 1296;
inline constexpr int kSystemSelectSpin = 1297;
inline constexpr int kSystemIoLabel = 1318;
inline constexpr int kSystemHostTimeout = 1320;
inline constexpr int kSystemEepromWrites = 1325;
inline constexpr int kSystemEepromWritesLabel = 1326;
// PC Port tab. Its "Close port" button carries 128, the number the main menu has.
inline constexpr int kPcPortList = 120;
inline constexpr int kPcBaudList = 118;
inline constexpr int kPcDataBitsList = 124;
inline constexpr int kPcParityList = 125;
inline constexpr int kPcStopBitsList = 126;
inline constexpr int kPcApplyButton = 1088;
inline constexpr int kPcCancelButton = 1087;
inline constexpr int kPcRefreshPortsButton = 1173;
inline constexpr int kLogEnabled = 1079;
inline constexpr int kLogModeList = 1096;
inline constexpr int kLogViewOn = 1120;
inline constexpr int kLogViewOff = 1121;
inline constexpr int kLogClearButton = 1080;
inline constexpr int kLogSaveButton = 1081;
inline constexpr int kLogWindow = 1084;
inline constexpr int kLogAsciiMode = 1090;
inline constexpr int kLogNewLineMode = 1091;
inline constexpr int kLogLocalEcho = 1097;
inline constexpr int kPcPortStatusText = 1122;
inline constexpr int kPcOpenPort = 129;
inline constexpr int kOverrideProgramList = 1109;
inline constexpr int kOverrideBrowseButton = 1110;
inline constexpr int kOverrideHiddenButton = 1111;
inline constexpr int kOverrideParameters = 114;
inline constexpr int kOverrideRoutePicture = 1128;
inline constexpr int kOverrideRouteSpin = 1127;
inline constexpr int kOverrideRouteList = 1124;
inline constexpr int kOverrideInitiateButton = 1099;
inline constexpr int kOverrideExitButton = 1106;
// kPcClosePort has no row of its own in kAll, so NameOf(ctl::kPcClosePort) returns "MainMenu";
// FindControl(root, 128) returns whichever of the menu and the close button it meets first when
// both sit under root carrying 128.
inline constexpr int kPcClosePort = kMainMenu;
// PIC Loader controls.
inline constexpr int kPicStartDownload = 1311;
inline constexpr int kPicReadRevision = 1317;
inline constexpr int kPicErase = 1312;
inline constexpr int kPicWarmStart = 1313;
inline constexpr int kPicColdStart = 1323;
inline constexpr int kPicProgress = 1314;
inline constexpr int kPicStatusList = 1316;
inline constexpr int kPicFileCombo = 1308;
inline constexpr int kPicBrowse = 1310;
// Flash Loader controls.
inline constexpr int kFlashBootLoader = 11014;
inline constexpr int kFlashStart = 11009;
inline constexpr int kFlashExecute = 11013;
inline constexpr int kFlashAbort = 11011;
inline constexpr int kFlashReadStepBox = 11002;
// Each flash step pairs a box and a label from different runs: read is 11002 and 132, erase is
// 11003 and 11233, program is 11004 and 133, and the byte count's label and value are 134 and
// 11012.
inline constexpr int kFlashReadStepLabel = 132;
inline constexpr int kFlashEraseStepBox = 11003;
inline constexpr int kFlashEraseStepLabel = 11233;
inline constexpr int kFlashProgramStepBox = 11004;
inline constexpr int kFlashProgramStepLabel = 133;
inline constexpr int kFlashPrompt = 1055;
inline constexpr int kFlashStatusList = 11010;
inline constexpr int kFlashProgress = 11006;
inline constexpr int kFlashBytesLabel = 134;
inline constexpr int kFlashBytesValue = 11012;
inline constexpr int kFlashFileCombo = 11007;
inline constexpr int kFlashBrowse = 11008;
inline constexpr int kFlashRemoveFile = 11016;
inline constexpr int kFlashModeList = 11015;

// One row of kAll. The name views a string literal, which lasts for the whole program, so a view
// returned by NameOf stays valid after the call.
struct Named {
    int id;
    std::string_view name;
};

// Every number above with its name. A page that adds controls adds its numbers here.
inline constexpr std::array kAll = {
    Named{kSystemFamily1Dialog, "SystemFamily1Dialog"},
    Named{kSheetCaption, "SheetCaption"},
    Named{kMainMenu, "MainMenu"},
    Named{kPcPortDialog, "PcPortDialog"},
    Named{kSystemConfigDialog, "SystemConfigDialog"},
    Named{kTestDialog, "TestDialog"},
    Named{kPasswordDialog, "PasswordDialog"},
    Named{kConnectDialog, "ConnectDialog"},
    Named{kPicLoaderDialog, "PicLoaderDialog"},
    Named{kFlashLoaderDialog, "FlashLoaderDialog"},
    Named{kNetworkViewDialog, "NetworkViewDialog"},
    Named{kSystemFamily2Dialog, "SystemFamily2Dialog"},
    Named{kSystemFamily3Dialog, "SystemFamily3Dialog"},
    Named{kRadioConfigDialog, "RadioConfigDialog"},
    Named{kSystemFamily4Dialog, "SystemFamily4Dialog"},
    Named{kHelpButton, "HelpButton"},
    Named{kLevelList, "LevelList"},
    Named{kCopyConfigButton, "CopyConfigButton"},
    Named{kConfigChoiceList, "ConfigChoiceList"},
    Named{kExitButton, "ExitButton"},
    Named{kConnectButton, "ConnectButton"},
    Named{kStatusLine, "StatusLine"},
    Named{kOkButton, "OkButton"},
    Named{kCancelButton, "CancelButton"},
    Named{kConnectMessage, "ConnectMessage"},
    Named{kOldPasswordEdit, "OldPasswordEdit"},
    Named{kVerifyPasswordEdit, "VerifyPasswordEdit"},
    Named{kNewPasswordEdit, "NewPasswordEdit"},
    Named{kOldPasswordLabel, "OldPasswordLabel"},
    Named{kNewPasswordLabel, "NewPasswordLabel"},
    Named{kVerifyPasswordLabel, "VerifyPasswordLabel"},
    Named{kChangePasswordButton, "ChangePasswordButton"},
    Named{kPageScrollBar, "PageScrollBar"},
    Named{kAboutCommand, "AboutCommand"},
    Named{kExitCommand, "ExitCommand"},
    Named{kHelpTopicsCommand, "HelpTopicsCommand"},
    Named{kNetworkId, "NetworkId"},
    Named{kEncryptionKey, "EncryptionKey"},
    Named{kMode, "Mode"},
    Named{kRfChannel, "RfChannel"},
    Named{kBaudRate, "BaudRate"},
    Named{kRfMode, "RfMode"},
    Named{kDuplexMode, "DuplexMode"},
    Named{kDestAddress, "DestAddress"},
    Named{kReceiveUnicastOnly, "ReceiveUnicastOnly"},
    Named{kMaxPower, "MaxPower"},
    Named{kAutoConfig, "AutoConfig"},
    Named{kRangeRefresh, "RangeRefresh"},
    Named{kInterfaceTimeout, "InterfaceTimeout"},
    Named{kDeliveryMode, "DeliveryMode"},
    Named{kTxRetries, "TxRetries"},
    Named{kBroadcastAttempts, "BroadcastAttempts"},
    Named{kSubHopAdjust, "SubHopAdjust"},
    Named{kRfPacketSize, "RfPacketSize"},
    Named{kCtsOn, "CtsOn"},
    Named{kCtsOnHysteresis, "CtsOnHysteresis"},
    Named{kSyncChannel, "SyncChannel"},
    Named{kRtsEnabled, "RtsEnabled"},
    Named{kModemMode, "ModemMode"},
    Named{kParityMode, "ParityMode"},
    Named{kRs485DeMode, "Rs485DeMode"},
    Named{kStopBitDelay, "StopBitDelay"},
    Named{kEnableEncryption, "EnableEncryption"},
    Named{kFrequencyOffset, "FrequencyOffset"},
    Named{kSyncToChannel, "SyncToChannel"},
    Named{kAutoDestination, "AutoDestination"},
    Named{kClientAutoRfChannel, "ClientAutoRfChannel"},
    Named{kOneBeaconMode, "OneBeaconMode"},
    Named{kClientAutoRfChannelLabel, "ClientAutoRfChannelLabel"},
    Named{kOneBeaconModeLabel, "OneBeaconModeLabel"},
    Named{kProtocolStatus, "ProtocolStatus"},
    Named{kReceiveApi, "ReceiveApi"},
    Named{kEnhancedApiEnable, "EnhancedApiEnable"},
    Named{kEnhancedReceiveApi, "EnhancedReceiveApi"},
    Named{kTransmitApiPacket, "TransmitApiPacket"},
    Named{kApiSendDataComplete, "ApiSendDataComplete"},
    Named{kEnhancedReceiveApiLabel, "EnhancedReceiveApiLabel"},
    Named{kTransmitApiPacketLabel, "TransmitApiPacketLabel"},
    Named{kApiSendDataCompleteLabel, "ApiSendDataCompleteLabel"},
    Named{kSystemRoutingList, "SystemRoutingList"},
    Named{kSystemCancelButton, "SystemCancelButton"},
    Named{kSystemWriteButton, "SystemWriteButton"},
    Named{kSystemReadButton, "SystemReadButton"},
    Named{kSystemRoutingPicture, "SystemRoutingPicture"},
    Named{kSystemProductLabel, "SystemProductLabel"},
    Named{kSystemPartNumberLabel, "SystemPartNumberLabel"},
    Named{kSystemRevisionLabel, "SystemRevisionLabel"},
    Named{kSystemStatusLine, "SystemStatusLine"},
    Named{kSystemSnoopCheck, "SystemSnoopCheck"},
    Named{kSystemRs232, "SystemRs232"},
    Named{kSystemRs422, "SystemRs422"},
    Named{kSystemRs485, "SystemRs485"},
    Named{kSystemPortGroup, "SystemPortGroup"},
    Named{kSystemMaintBaudList, "SystemMaintBaudList"},
    Named{kSystemFamilyList, "SystemFamilyList"},
    Named{kSystemModbusMode, "SystemModbusMode"},
    Named{kSystemModbusBaud, "SystemModbusBaud"},
    Named{kSystemModbusDataBits, "SystemModbusDataBits"},
    Named{kSystemModbusParity, "SystemModbusParity"},
    Named{kSystemModbusStopBits, "SystemModbusStopBits"},
    Named{kSystemModbusAddress, "SystemModbusAddress"},
    Named{kSystemSleepSpin, "SystemSleepSpin"},
    Named{kSystemWakeSpin, "SystemWakeSpin"},
    Named{kSystemSleepEdit, "SystemSleepEdit"},
    Named{kSystemWakeEdit, "SystemWakeEdit"},
    Named{kSystemFactoryUnits, "SystemFactoryUnits"},
    Named{kSystemIoRevision, "SystemIoRevision"},
    Named{kSystemSelectSpin, "SystemSelectSpin"},
    Named{kSystemIoLabel, "SystemIoLabel"},
    Named{kSystemHostTimeout, "SystemHostTimeout"},
    Named{kSystemEepromWrites, "SystemEepromWrites"},
    Named{kSystemEepromWritesLabel, "SystemEepromWritesLabel"},
    Named{kRadioFormDialog, "RadioFormDialog"},
    Named{kRadioEepromDialog, "RadioEepromDialog"},
    Named{kRadioReadButton, "RadioReadButton"},
    Named{kRadioWriteButton, "RadioWriteButton"},
    Named{kRadioCancelButton, "RadioCancelButton"},
    Named{kRadioLoadButton, "RadioLoadButton"},
    Named{kRadioStatusLine, "RadioStatusLine"},
    Named{kRadioSaveButton, "RadioSaveButton"},
    Named{kViewEepromButton, "ViewEepromButton"},
    Named{kRadioMacText, "RadioMacText"},
    Named{kRadioFirmwareText, "RadioFirmwareText"},
    Named{kRadioYearText, "RadioYearText"},
    Named{kTxRetriesLabel, "TxRetriesLabel"},
    Named{kBroadcastAttemptsLabel, "BroadcastAttemptsLabel"},
    Named{kSyncChannelLabel, "SyncChannelLabel"},
    Named{kDestAddressLabel, "DestAddressLabel"},
    Named{kSubHopAdjustLabel, "SubHopAdjustLabel"},
    Named{kRfPacketSizeLabel, "RfPacketSizeLabel"},
    Named{kCtsOnLabel, "CtsOnLabel"},
    Named{kCtsOnHysteresisLabel, "CtsOnHysteresisLabel"},
    Named{kRfChannelLabel, "RfChannelLabel"},
    Named{kEepromDumpText, "EepromDumpText"},
    Named{kEepromOkButton, "EepromOkButton"},
    Named{kViewWithEditsButton, "ViewWithEditsButton"},
    Named{kViewBeforeEditsButton, "ViewBeforeEditsButton"},
    Named{kPcPortList, "PcPortList"},
    Named{kPcBaudList, "PcBaudList"},
    Named{kPcDataBitsList, "PcDataBitsList"},
    Named{kPcParityList, "PcParityList"},
    Named{kPcStopBitsList, "PcStopBitsList"},
    Named{kPcApplyButton, "PcApplyButton"},
    Named{kPcCancelButton, "PcCancelButton"},
    Named{kPcRefreshPortsButton, "PcRefreshPortsButton"},
    Named{kLogEnabled, "LogEnabled"},
    Named{kLogModeList, "LogModeList"},
    Named{kLogViewOn, "LogViewOn"},
    Named{kLogViewOff, "LogViewOff"},
    Named{kLogClearButton, "LogClearButton"},
    Named{kLogSaveButton, "LogSaveButton"},
    Named{kLogWindow, "LogWindow"},
    Named{kLogAsciiMode, "LogAsciiMode"},
    Named{kLogNewLineMode, "LogNewLineMode"},
    Named{kLogLocalEcho, "LogLocalEcho"},
    Named{kPcPortStatusText, "PcPortStatusText"},
    Named{kPcOpenPort, "PcOpenPort"},
    Named{kOverrideProgramList, "OverrideProgramList"},
    Named{kOverrideBrowseButton, "OverrideBrowseButton"},
    Named{kOverrideHiddenButton, "OverrideHiddenButton"},
    Named{kOverrideParameters, "OverrideParameters"},
    Named{kOverrideRoutePicture, "OverrideRoutePicture"},
    Named{kOverrideRouteSpin, "OverrideRouteSpin"},
    Named{kOverrideRouteList, "OverrideRouteList"},
    Named{kOverrideInitiateButton, "OverrideInitiateButton"},
    Named{kOverrideExitButton, "OverrideExitButton"},
    Named{kPicStartDownload, "PicStartDownload"},
    Named{kPicReadRevision, "PicReadRevision"},
    Named{kPicErase, "PicErase"},
    Named{kPicWarmStart, "PicWarmStart"},
    Named{kPicColdStart, "PicColdStart"},
    Named{kPicProgress, "PicProgress"},
    Named{kPicStatusList, "PicStatusList"},
    Named{kPicFileCombo, "PicFileCombo"},
    Named{kPicBrowse, "PicBrowse"},
    Named{kFlashBootLoader, "FlashBootLoader"},
    Named{kFlashStart, "FlashStart"},
    Named{kFlashExecute, "FlashExecute"},
    Named{kFlashAbort, "FlashAbort"},
    Named{kFlashReadStepBox, "FlashReadStepBox"},
    Named{kFlashReadStepLabel, "FlashReadStepLabel"},
    Named{kFlashEraseStepBox, "FlashEraseStepBox"},
    Named{kFlashEraseStepLabel, "FlashEraseStepLabel"},
    Named{kFlashProgramStepBox, "FlashProgramStepBox"},
    Named{kFlashProgramStepLabel, "FlashProgramStepLabel"},
    Named{kFlashPrompt, "FlashPrompt"},
    Named{kFlashStatusList, "FlashStatusList"},
    Named{kFlashProgress, "FlashProgress"},
    Named{kFlashBytesLabel, "FlashBytesLabel"},
    Named{kFlashBytesValue, "FlashBytesValue"},
    Named{kFlashFileCombo, "FlashFileCombo"},
    Named{kFlashBrowse, "FlashBrowse"},
    Named{kFlashRemoveFile, "FlashRemoveFile"},
    Named{kFlashModeList, "FlashModeList"},
};

// The name of a number in the table, empty when it has none.
constexpr std::string_view NameOf(int id) {
    // A linear scan of kAll in listed order, so the first row with the number wins; as a constexpr
    // function it can also run inside a static_assert, for example to check that a new constant
    // has a row.
    for (const Named& entry : kAll)
        if (entry.id == id)
            return entry.name;
    // A number without a row gives an empty view: NameOf(3) is empty, since no constant here is 3,
    // and so is the name of any number a .ui file carries but kAll lacks.
    return {};
}

}  // namespace ctl

// The controlId of a widget, or -1 when it has none.
inline int ControlIdOf(const QObject* object) {
    // A null object yields an invalid QVariant, so the result below is -1 and the object is never
    // touched.
    const QVariant id = object ? object->property(kControlIdProperty) : QVariant();
    bool ok = false;
    // toInt reports through ok whether the value converted; a number stored as text, such as
    // "136", converts, while a word leaves ok false.
    const int value = id.toInt(&ok);
    // An invalid QVariant or a failed conversion gives -1; a property that holds -1 itself also
    // gives -1, so it reads the same as no number.
    return id.isValid() && ok ? value : -1;
}

// The first widget under root (root included) with that controlId; null when there is none.
inline QWidget* FindControl(QWidget* root, int controlId) {
    // A null root finds nothing, and no child search is made.
    if (!root)
        return nullptr;
    // root is tested before its descendants, so it wins over a child with the same number. Passing
    // -1 returns root when root carries no number, because ControlIdOf answers -1 for that too.
    if (ControlIdOf(root) == controlId)
        return root;
    // findChildren with no options lists every descendant, not only direct children, hidden ones
    // included; with duplicate numbers under one root, the widget returned is the first in that
    // list.
    for (QWidget* child : root->findChildren<QWidget*>())
        if (ControlIdOf(child) == controlId)
            return child;
    // Also reached when every widget under root carries another number or none.
    return nullptr;
}

}  // namespace kestrune
