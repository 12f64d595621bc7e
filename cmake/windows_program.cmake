# tovira.exe and its installer tovira-setup.exe, for the Windows build.
#
# The executable carries the UI (ui/dist, compiled into a table by
# host/cmake/embed_assets.cpp, which is built for the build machine), the
# icon drawn from cmake/windows/tovira-icon.mvg by ImageMagick, a version
# resource and the manifest. The installer is NSIS (makensis, Debian's
# package nsis) over scripts/windows/installer.nsi.
enable_language(RC)
set(TOVIRA_WINDOWS_RES ${CMAKE_CURRENT_LIST_DIR}/windows)
set(TOVIRA_GENERATED ${CMAKE_BINARY_DIR}/generated)

# The UI: the build (or what ui/dist holds) as ui_assets.cmake describes.
include(${PROJECT_SOURCE_DIR}/host/cmake/ui_assets.cmake)
find_program(TOVIRA_BUILD_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(TOVIRA_EMBED_TOOL ${CMAKE_BINARY_DIR}/tools/tovira_embed_assets)
add_custom_command(
  OUTPUT ${TOVIRA_EMBED_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
  COMMAND ${TOVIRA_BUILD_CXX} -std=c++17 -O1 -o ${TOVIRA_EMBED_TOOL} ${PROJECT_SOURCE_DIR}/host/cmake/embed_assets.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/host/cmake/embed_assets.cpp
  COMMENT "Building the asset embedder for the build machine"
  VERBATIM)
set(TOVIRA_UI_ASSETS_WINDOWS_CPP ${TOVIRA_GENERATED}/ui_assets_windows.cpp)
add_custom_command(
  OUTPUT ${TOVIRA_UI_ASSETS_WINDOWS_CPP}
  COMMAND ${TOVIRA_EMBED_TOOL} ${TOVIRA_UI_DIST} ${TOVIRA_UI_ASSETS_WINDOWS_CPP}
  DEPENDS ${TOVIRA_UI_STAMP} ${TOVIRA_EMBED_TOOL}
  COMMENT "Embedding ui/dist into tovira.exe"
  VERBATIM)
set_source_files_properties(${TOVIRA_UI_ASSETS_WINDOWS_CPP} PROPERTIES COMPILE_OPTIONS "-O0;-g0")

# The icon and the resource script.
find_program(TOVIRA_CONVERT convert REQUIRED)
set(TOVIRA_ICO ${TOVIRA_GENERATED}/tovira.ico)
add_custom_command(
  OUTPUT ${TOVIRA_ICO}
  COMMAND ${TOVIRA_CONVERT} -background none mvg:${TOVIRA_WINDOWS_RES}/tovira-icon.mvg -depth 8
    -define icon:auto-resize=256,64,48,32,24,16 ${TOVIRA_ICO}
  DEPENDS ${TOVIRA_WINDOWS_RES}/tovira-icon.mvg
  COMMENT "Drawing tovira.ico"
  VERBATIM)
set(TOVIRA_MANIFEST ${TOVIRA_GENERATED}/tovira.manifest)
configure_file(${TOVIRA_WINDOWS_RES}/tovira.manifest.in ${TOVIRA_MANIFEST} @ONLY)
configure_file(${TOVIRA_WINDOWS_RES}/tovira.rc.in ${TOVIRA_GENERATED}/tovira.rc @ONLY)
set_source_files_properties(${TOVIRA_GENERATED}/tovira.rc PROPERTIES OBJECT_DEPENDS "${TOVIRA_ICO};${TOVIRA_MANIFEST}")

add_executable(tovira ${PROJECT_SOURCE_DIR}/host/src/app/main.cpp ${TOVIRA_UI_ASSETS_WINDOWS_CPP}
  ${TOVIRA_WINDOWS_RES}/embedded_assets_lookup.cpp ${TOVIRA_GENERATED}/tovira.rc)
target_compile_options(tovira PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TOVIRA_WARNINGS}>)
# The windows platform (host_windows, defined beside the platform's tests).
target_link_libraries(tovira PRIVATE host_core host_windows)
target_compile_definitions(tovira PRIVATE TOVIRA_HAVE_WINDOWS_PLATFORM=1)

# The installer.
find_program(TOVIRA_MAKENSIS makensis REQUIRED)
set(TOVIRA_SETUP ${CMAKE_BINARY_DIR}/tovira-setup.exe)
add_custom_command(
  OUTPUT ${TOVIRA_SETUP}
  COMMAND ${TOVIRA_MAKENSIS} -V2 -DPRODUCT_VERSION=${PROJECT_VERSION} -DPROGRAM=$<TARGET_FILE:tovira>
    -DICON=${TOVIRA_ICO} -DOUTFILE=${TOVIRA_SETUP} ${PROJECT_SOURCE_DIR}/scripts/windows/installer.nsi
  DEPENDS tovira ${TOVIRA_ICO} ${PROJECT_SOURCE_DIR}/scripts/windows/installer.nsi
  COMMENT "Building tovira-setup.exe"
  VERBATIM)
add_custom_target(tovira_setup ALL DEPENDS ${TOVIRA_SETUP})
