# Lays out the development payload in build/payload/, the demo dump in build/demo-dump/ and sample
# save exports in build/sample-saves/.
# The payload stands in for the platform's setup payload: a manifest, its own interpreter, the
# stand-in engine and the stand-in game program that the engine installs.
set(PAYLOAD_OUT ${CMAKE_BINARY_DIR}/payload)

add_executable(stand-in-game ${CMAKE_SOURCE_DIR}/payload/stand_in_game.cpp)
target_compile_options(stand-in-game PRIVATE ${TARVO_WARNINGS})
set_target_properties(stand-in-game PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PAYLOAD_OUT}/engine)

file(GLOB PAYLOAD_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/payload/engine/*.py
     ${CMAKE_SOURCE_DIR}/payload/source/scripts/*.py
     ${CMAKE_SOURCE_DIR}/payload/source/setup/*.py ${CMAKE_SOURCE_DIR}/payload/source/setup/community.json
     ${CMAKE_SOURCE_DIR}/payload/make_demo_catalogue.py ${CMAKE_SOURCE_DIR}/payload/make_steam_art.py)
find_program(PYTHON3 python3 REQUIRED)
option(TARVO_SYSTEM_PYTHON "Link the machine's Python 3 as the payload's interpreter instead of bundling one" OFF)
add_custom_target(payload ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT=${PAYLOAD_OUT}
          -DPYTHON3=${PYTHON3} -DDEMO_DUMP=${CMAKE_BINARY_DIR}/demo-dump
          -DSAMPLE_SAVES=${CMAKE_BINARY_DIR}/sample-saves
          -DMODS_SITE=${CMAKE_BINARY_DIR}/mods-site -DVERSION=${PROJECT_VERSION}
          -DSYSTEM_PYTHON=${TARVO_SYSTEM_PYTHON}
          -P ${CMAKE_SOURCE_DIR}/payload/layout.cmake
  DEPENDS ${PAYLOAD_SCRIPTS} stand-in-game ${CMAKE_SOURCE_DIR}/scripts/bundle-python.sh
          ${CMAKE_SOURCE_DIR}/payload/python/sitecustomize.py
  COMMENT "Laying out the development payload")
