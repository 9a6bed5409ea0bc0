# The test programs of the Windows build, run under Wine: the portable tests of code without
# JUCE (above) and the platform layer's Windows side. qel_windows_tests builds them all.

# Tests of the Windows platform layer, against the real shell folders and files of the Wine prefix
# they run in.
add_executable (qel_windows_platform_tests windows/WindowsTestMain.cpp windows/PlatformFilesTest.cpp)
target_link_libraries (qel_windows_platform_tests PRIVATE QelTessivox GTest::gtest)
target_include_directories (qel_windows_platform_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}
    $<TARGET_PROPERTY:QelTessivox,INCLUDE_DIRECTORIES>)
target_compile_definitions (qel_windows_platform_tests PRIVATE $<TARGET_PROPERTY:QelTessivox,COMPILE_DEFINITIONS>)
gtest_discover_tests (qel_windows_platform_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

add_custom_target (qel_windows_tests DEPENDS
    qel_voice_tests
    qel_mapping_text_tests
    qel_update_response_tests
    qel_xml_guard_tests
    qel_windows_platform_tests)
