# The configuration utility VARNEX: the application object, main window, main sheet, page base,
# password dialog and the tabs' views over the shared Qt shell (shell/), as the library
# kestrune_app, and the program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

set(KESTRUNE_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

add_library(kestrune_app
    CAboutDlg.cpp
    CConnect.cpp
    CMainFrame.cpp
    CMyPropertyPage.cpp
    CMyPropertySheet.cpp
    CMyToolTipCtrl.cpp
    CPassword.cpp
    CVARNEXApp.cpp
    HelpTopics.cpp
    Resources.cpp
    SheetPages.cpp
    WindowSheetHooks.cpp
    demo/DemoTourSteps.cpp
    demo/PageTourSteps.cpp
    demo/LoaderTourSteps.cpp
    pages/Binder.cpp
    pages/sysconfig/CSystemConfigMultiPage.cpp
    pages/sysconfig/CSystemConfigPageBase.cpp
    pages/sysconfig/RoutingPictureWidget.cpp
    pages/radio/CRadioConfigMultiPage.cpp
    pages/radio/CRadioConfigPage.cpp
    pages/radio/CRadioEEPROMPage.cpp
    pages/linktest/CTestPage.cpp
    pages/netview/CNetworkViewPage.cpp
    pages/console/CCommEditCtrl.h
    pages/console/MyCommDialog.cpp
    ${KESTRUNE_RESOURCES}/ui/PcPort.ui
    pages/loaders/CPicLoaderPage.cpp
    pages/loaders/CFsloaderStep.cpp
    ${KESTRUNE_RESOURCES}/ui/FlashLoaderPage.ui
    ${KESTRUNE_RESOURCES}/ui/About.ui
    ${KESTRUNE_RESOURCES}/ui/Connect.ui
    ${KESTRUNE_RESOURCES}/ui/MainFrame.ui
    ${KESTRUNE_RESOURCES}/ui/Password.ui
    ${KESTRUNE_RESOURCES}/ui/PicLoaderPage.ui
    ${KESTRUNE_RESOURCES}/ui/PropertySheet.ui
    ${KESTRUNE_RESOURCES}/ui/SystemConfig.ui
    ${KESTRUNE_RESOURCES}/ui/SystemConfigPage.ui
    ${KESTRUNE_RESOURCES}/ui/RadioConfigButtons.ui
    ${KESTRUNE_RESOURCES}/ui/RadioConfigPage.ui
    ${KESTRUNE_RESOURCES}/ui/RadioEeprom.ui
    ${KESTRUNE_RESOURCES}/resources.qrc
)
set_target_properties(kestrune_app PROPERTIES
    AUTOMOC ON
    AUTOUIC ON
    AUTORCC ON
    AUTOUIC_SEARCH_PATHS ${KESTRUNE_RESOURCES}/ui)
target_include_directories(kestrune_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrune_app PUBLIC
    kestrune_profile kestrune_device kestrune_radio kestrune_sysconfig kestrune_users
    kestrune_netview kestrune_linktest kestrune_console kestrune_loaders_pic kestrune_loaders_flash
    kestrune_shell Qt6::Widgets)
target_link_libraries(kestrune_app PRIVATE kestrune_version)

add_executable(VARNEX WIN32 main.cpp)
set_target_properties(VARNEX PROPERTIES AUTOMOC ON)
target_link_libraries(VARNEX PRIVATE kestrune_app)
