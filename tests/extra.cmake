# Browser checks of the UI: headless Chromium (/usr/bin/chromium) driven by playwright-core;
# ./dev setup installs both, and a check fails loudly when either is missing.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/const_parameters.hpp version_line REGEX "APP_VERSION =")
string(REGEX MATCH "\"([^\"]+)\"" version_quoted "${version_line}")
set(APP_VERSION ${CMAKE_MATCH_1})
set(UI_CHECK ${CMAKE_CURRENT_SOURCE_DIR}/ui/serve_and_check.sh)
set(UI_CHECK_DIR ${CMAKE_BINARY_DIR}/ui-check)
file(MAKE_DIRECTORY ${UI_CHECK_DIR})

# Every control of the page against a stand-in backend: the backend's own resources where no
# board is needed, answers in the backend's shapes where one is, and a real push server that
# carries the configuration echo and a stream of range profiles.
pkg_check_modules(UI_FIXTURE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(ui_fixture ui/ui_fixture.cpp ui/ui_stand_in.cpp)
target_compile_options(ui_fixture PRIVATE ${OWN_WARNINGS})
target_link_libraries(ui_fixture PRIVATE backend PkgConfig::UI_FIXTURE_HTTPLIB)
add_dependencies(ui_fixture ui_files)
file(MAKE_DIRECTORY ${UI_CHECK_DIR}/stand-in)
add_test(NAME UiPage.WorksEveryControlOnAStandInBackend
    COMMAND ${UI_CHECK} - ${UI_CHECK_DIR}/stand-in.png --version ${APP_VERSION}
            --stand-in
            -- $<TARGET_FILE:ui_fixture> ${CMAKE_BINARY_DIR}/ui
    WORKING_DIRECTORY ${UI_CHECK_DIR}/stand-in)
set_tests_properties(UiPage.WorksEveryControlOnAStandInBackend PROPERTIES TIMEOUT 180
    RESOURCE_LOCK host_wide)

# The page served by the program itself, which frees and takes the fixed ports.
add_test(NAME UiPage.OpensOnTheBackend
    COMMAND ${UI_CHECK} - ${UI_CHECK_DIR}/backend.png
            --version ${APP_VERSION} -- $<TARGET_FILE:visualizer> --skip_browser
    WORKING_DIRECTORY ${UI_CHECK_DIR})
set_tests_properties(UiPage.OpensOnTheBackend PROPERTIES TIMEOUT 120
    RESOURCE_LOCK host_wide)

# A flash job started from the page against the virtual bootloader, its progress bar watched.
file(MAKE_DIRECTORY ${UI_CHECK_DIR}/flash)
add_test(NAME UiPage.FlashesTheVirtualBoard
    COMMAND ${UI_CHECK} - ${UI_CHECK_DIR}/flash.png --version ${APP_VERSION}
            --flash-port ${UI_CHECK_DIR}/flash/board --flash-config ${UI_CHECK_DIR}/flash/flash.cfg
            -- ${CMAKE_CURRENT_SOURCE_DIR}/ui/flash_backend.sh $<TARGET_FILE:board-sim>
               $<TARGET_FILE:visualizer> --skip_browser
    WORKING_DIRECTORY ${UI_CHECK_DIR}/flash)
set_tests_properties(UiPage.FlashesTheVirtualBoard PROPERTIES TIMEOUT 180
    RESOURCE_LOCK host_wide)

# Test programs that start the virtual board need it built first.
foreach(program core_control_test board_sim_cli_test board_sim_stream_test flash_job_test
        flash_endpoints_test setup_device_test real_capture_path_test)
    if(TARGET ${program} AND TARGET board-sim)
        add_dependencies(${program} board-sim)
    endif()
endforeach()

# The reset tool's tests run the tool against the virtual board; the first one also reaches
# the board's control socket itself.
foreach(program board_reset_test close_visualizer_test)
    if(TARGET ${program} AND TARGET prb310reset)
        add_dependencies(${program} board-sim prb310reset)
    endif()
endforeach()
if(TARGET board_reset_test)
    target_sources(board_reset_test PRIVATE ${CMAKE_SOURCE_DIR}/sim/board_control.cpp)
endif()

# The user's journey through the page runs the package, the virtual board and the reset tool.
if(TARGET ui_journey_test)
    add_dependencies(ui_journey_test visualizer_package board-sim prb310reset ui_files)
endif()

# The page's arithmetic (frame counts, peaks within a zoom, the CSV) in node's test runner; the
# page's modules are ES modules with a .js name.
add_test(NAME UiPage.LogicWithoutABrowser
    COMMAND node --experimental-default-type=module --test
            ${CMAKE_CURRENT_SOURCE_DIR}/ui/page_logic.test.mjs)
