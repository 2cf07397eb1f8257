# The window: the library quornel_window (everything in this folder but the settings library and main.cpp),
# the program quornel, and the window's benchmarks.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

file(GLOB _window_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
list(FILTER _window_src EXCLUDE REGEX "/(Settings|IniFile)[^/]*$")
list(FILTER _window_src EXCLUDE REGEX "/main\\.cpp$")
list(FILTER _window_src EXCLUDE REGEX "/Window\\.cmake$")

add_library(quornel_window STATIC ${_window_src})
set_target_properties(quornel_window PROPERTIES AUTOMOC ON)
# The core's headers use words such as "slots" as names; Qt's macros for them stay off (Q_SLOTS, Q_EMIT).
target_compile_definitions(quornel_window PUBLIC QT_NO_KEYWORDS)
target_include_directories(quornel_window PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quornel_window PUBLIC Qt6::Widgets quornel_settings quornel_import quornel_export
    quornel_tex quornel_codecs quornel_archive quornel_common)

add_executable(quornel ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(quornel PRIVATE quornel_window)

if(QUORNEL_BENCH)
    find_package(benchmark REQUIRED)
    # Started by bench_window as child processes: the real window and a bare Qt window, each of which
    # reports when it is shown and ends.
    add_executable(window_probe_quornel ${PROJECT_SOURCE_DIR}/bench/app/ProbeQuornel.cpp)
    target_link_libraries(window_probe_quornel PRIVATE quornel_window)
    add_executable(window_probe_bare ${PROJECT_SOURCE_DIR}/bench/app/ProbeBare.cpp)
    target_link_libraries(window_probe_bare PRIVATE Qt6::Widgets)
    # The same bare window with libzip (and the libraries it needs, libcrypto among them) loaded at start as
    # the program loads them, though never called: what that loading alone adds to a start-up.
    add_executable(window_probe_bare_libzip ${PROJECT_SOURCE_DIR}/bench/app/ProbeBare.cpp)
    target_compile_definitions(window_probe_bare_libzip PRIVATE QUORNEL_PROBE_LIBZIP=1)
    target_link_libraries(window_probe_bare_libzip PRIVATE Qt6::Widgets PkgConfig::LIBZIP)
    add_executable(bench_window ${PROJECT_SOURCE_DIR}/bench/app/bench_window.cpp)
    target_include_directories(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_window PRIVATE quornel_window benchmark::benchmark)
    # Building the benchmark builds the programs it starts.
    add_dependencies(bench_window window_probe_quornel window_probe_bare window_probe_bare_libzip)
    # scripts/bench runs every bench_* of build/bench.
    set_target_properties(window_probe_quornel window_probe_bare window_probe_bare_libzip bench_window PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
