# The UI build and its embedding into the executable.
#
# `npm --prefix ui run build` runs whenever a UI source, its package files or
# its build configuration change, and writes ui/dist. tovira_embed_assets then
# compiles every file of ui/dist into a generated C++ table
# (${CMAKE_BINARY_DIR}/generated/ui_assets.cpp), which `tovira_ui_assets`
# links into the executable. Nothing is downloaded here: npm packages come
# from scripts/deps.sh (npm ci) beforehand.
#
# The deployment values reach the UI build as VITE_* variables, the same
# values that build_config.h gives the host.

set(TOVIRA_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(TOVIRA_UI_DIST ${TOVIRA_UI_DIR}/dist)
option(TOVIRA_UI_BUILD "Run the UI build (npm) as part of the host build" ON)

add_executable(tovira_embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)
target_compile_options(tovira_embed_assets PRIVATE ${TOVIRA_WARNINGS})

set(TOVIRA_UI_STAMP ${CMAKE_BINARY_DIR}/generated/ui_build.stamp)
if(TOVIRA_UI_BUILD)
  find_program(TOVIRA_NPM npm REQUIRED)
  file(GLOB_RECURSE TOVIRA_UI_SOURCES CONFIGURE_DEPENDS
    ${TOVIRA_UI_DIR}/src/* ${TOVIRA_UI_DIR}/public/*)
  list(APPEND TOVIRA_UI_SOURCES ${TOVIRA_UI_DIR}/index.html ${TOVIRA_UI_DIR}/package.json
    ${TOVIRA_UI_DIR}/package-lock.json ${TOVIRA_UI_DIR}/vite.config.ts ${TOVIRA_UI_DIR}/tsconfig.json)
  list(FILTER TOVIRA_UI_SOURCES EXCLUDE REGEX "\\.test\\.(ts|tsx)$")
  add_custom_command(
    OUTPUT ${TOVIRA_UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env
      VITE_BACKEND_URL=${TOVIRA_BACKEND_URL}
      VITE_BACKEND_KEY=${TOVIRA_BACKEND_KEY}
      VITE_SITE_URL=${TOVIRA_SITE_URL}
      VITE_APP_VERSION=${PROJECT_VERSION}
      ${TOVIRA_NPM} --prefix ${TOVIRA_UI_DIR} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${TOVIRA_UI_STAMP}
    DEPENDS ${TOVIRA_UI_SOURCES}
    WORKING_DIRECTORY ${TOVIRA_UI_DIR}
    COMMENT "Building the UI (npm run build -> ui/dist)"
    VERBATIM)
else()
  # Embed whatever ui/dist holds (a build made elsewhere).
  add_custom_command(
    OUTPUT ${TOVIRA_UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVIRA_UI_DIST}
    COMMAND ${CMAKE_COMMAND} -E touch ${TOVIRA_UI_STAMP}
    VERBATIM)
endif()

set(TOVIRA_UI_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
add_custom_command(
  OUTPUT ${TOVIRA_UI_ASSETS_CPP}
  COMMAND tovira_embed_assets ${TOVIRA_UI_DIST} ${TOVIRA_UI_ASSETS_CPP}
  DEPENDS ${TOVIRA_UI_STAMP} tovira_embed_assets
  COMMENT "Embedding ui/dist into the executable"
  VERBATIM)
