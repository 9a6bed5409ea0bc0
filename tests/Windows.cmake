# The test programs of the Windows build, run under Wine: the portable tests (above), those that
# need JUCE and have a Windows side in their support, and the platform layer's Windows side.
# qel_windows_tests builds them all.

# Left out here, Linux-only by nature: the JACK, X11 window and program tests (editor, app, host),
# the concurrency tests (ThreadSanitizer), the link opener (child processes of the desktop's), and
# the cases that need links, FIFOs, file modes, other users' ids, a file size limit or a name
# server of the test's own.

# The program's settings files: their crash-safe writer and their guard.
qel_add_juce_test (qel_settings_tests app/SettingsFileWriteTest.cpp)
# The editor drawn off screen, and its settings file.
qel_add_juce_test (qel_editor_tests
    editor/EditorFixture.cpp
    support/ComponentSnapshot.cpp
    editor/EditorKeysTest.cpp
    editor/EditorLayoutTest.cpp
    editor/EditorPaintingTest.cpp
    editor/EditorSmokeTest.cpp
    editor/EditorTimerTest.cpp
    editor/LateChannelRecorderTest.cpp
    editor/LevelBarTest.cpp
    editor/MappingsPanelTest.cpp
    editor/PaletteTest.cpp
    editor/UiSettingsTest.cpp
    editor/VoiceCardTest.cpp)

# Tests of the Windows platform layer, against the real shell folders and files of the Wine prefix
# they run in.
add_executable (qel_windows_platform_tests windows/WindowsTestMain.cpp windows/PlatformFilesTest.cpp)
target_link_libraries (qel_windows_platform_tests PRIVATE QelTessivox GTest::gtest)
target_include_directories (qel_windows_platform_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}
    $<TARGET_PROPERTY:QelTessivox,INCLUDE_DIRECTORIES>)
target_compile_definitions (qel_windows_platform_tests PRIVATE $<TARGET_PROPERTY:QelTessivox,COMPILE_DEFINITIONS>)
gtest_discover_tests (qel_windows_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${qel_juce_test_properties})

add_custom_target (qel_windows_tests DEPENDS
    qel_voice_tests
    qel_mapping_text_tests
    qel_update_response_tests
    qel_xml_guard_tests
    qel_processor_tests
    qel_midi_tests
    qel_take_tests
    qel_update_tests
    qel_editor_tests
    qel_settings_tests
    qel_windows_platform_tests)

# The built program, plug-in and installer as a Windows player meets them.
add_subdirectory (windows)
