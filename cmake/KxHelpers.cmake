# Resources are compiled into OBJECT libraries so that the program and the tests that
# link them directly get the resource trees registered at static initialisation.
set(KX_ALL_RESOURCES "" CACHE INTERNAL "")

# kx_add_resources(<name> <qrc files...>): defines the object library <name>.
function(kx_add_resources name)
    add_library(${name} OBJECT ${ARGN})
    target_link_libraries(${name} PRIVATE Qt5::Core)
    set(KX_ALL_RESOURCES ${KX_ALL_RESOURCES} ${name} CACHE INTERNAL "")
endfunction()

# Seconds the longest tests take on a quiet machine. They start first, so that a parallel run is
# not left waiting on one of them at its end; after a first run CTest goes by its own measurements.
set(KX_TEST_COSTS tst_unattended=130 tst_usbworker=42 tst_kxdfu=40 tst_pacing=31 tst_uartworker=26
    tst_kxdfumulti=25 tst_hiddfu=16)

# kx_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>])
# One Qt Test executable registered with CTest, run headless with isolated settings and data.
function(kx_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    add_test(NAME ${name} COMMAND ${name})
    set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
    file(MAKE_DIRECTORY ${home})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;LC_ALL=C.UTF-8;${T_ENV}"
        TIMEOUT 300)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    foreach(cost ${KX_TEST_COSTS})
        if(cost MATCHES "^${name}=([0-9]+)$")
            set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
    endforeach()
endfunction()

# kx_add_library(<name> GLOBS <patterns...> [EXCLUDE <regex>] LIBS <link items...>)
# One static library from the files of its folder; its folder is the public include path.
function(kx_add_library name)
    cmake_parse_arguments(L "" "EXCLUDE;INCLUDE_DIR" "GLOBS;LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${L_GLOBS})
    if(L_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
    endif()
    if(NOT L_INCLUDE_DIR)
        set(L_INCLUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    add_library(${name} STATIC ${sources} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    target_include_directories(${name} PUBLIC ${L_INCLUDE_DIR})
    target_link_libraries(${name} ${L_LIBS})
endfunction()
