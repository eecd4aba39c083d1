# Run at build time: copies the payload's scripts (the engine, and the save importer in its source
# folder), writes manifest.json with the project's version and this checkout's commit,
# lays out the payload's interpreter and writes the demo dump.
file(MAKE_DIRECTORY ${OUT}/engine ${OUT}/source/scripts ${DEMO_DUMP})
file(GLOB scripts ${SOURCE_DIR}/payload/engine/*.py)
file(COPY ${scripts} DESTINATION ${OUT}/engine)
file(GLOB source_scripts ${SOURCE_DIR}/payload/source/scripts/*.py)
file(COPY ${source_scripts} DESTINATION ${OUT}/source/scripts)
# The mod helper with the community it reads its catalogue from. The demo catalogue is no part of
# the payload: it is what the local test site (tests/support/mods_site.py) serves.
file(MAKE_DIRECTORY ${OUT}/source/setup)
file(COPY ${SOURCE_DIR}/payload/source/setup/mods.py ${SOURCE_DIR}/payload/source/setup/community.json
     DESTINATION ${OUT}/source/setup)
file(REMOVE_RECURSE ${OUT}/mod-catalogue)
execute_process(COMMAND ${PYTHON3} -B ${SOURCE_DIR}/payload/make_demo_catalogue.py ${MODS_SITE}
                RESULT_VARIABLE catalogue_rc)
if(NOT catalogue_rc EQUAL 0)
  message(FATAL_ERROR "Could not write the demo mod catalogue")
endif()

# The Steam library artwork the engine puts beside the game's shortcut, drawn by our own script.
execute_process(COMMAND ${PYTHON3} -B ${SOURCE_DIR}/payload/make_steam_art.py ${OUT}/engine/steam-art
                RESULT_VARIABLE art_rc)
if(NOT art_rc EQUAL 0)
  message(FATAL_ERROR "Could not draw the Steam artwork")
endif()

execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  set(commit "")
endif()
set(manifest "{\n  \"version\": \"${VERSION}\",\n  \"source_commit\": \"${commit}\",\n  \"note\": \"development payload: stand-in setup engine, builds a stand-in game, never the game\"\n}\n")
set(old "")
if(EXISTS ${OUT}/manifest.json)
  file(READ ${OUT}/manifest.json old)
endif()
if(NOT old STREQUAL manifest)
  file(WRITE ${OUT}/manifest.json "${manifest}")
endif()

# The payload's own interpreter, made from Debian 11's packages with run paths relative to itself,
# so the payload runs wherever it is unpacked. SYSTEM_PYTHON links the machine's Python 3 instead
# (for building without the package mirror).
if(SYSTEM_PYTHON)
  if(NOT IS_SYMLINK ${OUT}/python/bin/python3)
    file(REMOVE_RECURSE ${OUT}/python)
    file(MAKE_DIRECTORY ${OUT}/python/bin)
    file(CREATE_LINK ${PYTHON3} ${OUT}/python/bin/python3 SYMBOLIC)
  endif()
else()
  execute_process(COMMAND ${SOURCE_DIR}/scripts/bundle-python.sh ${OUT}/python RESULT_VARIABLE python_rc)
  if(NOT python_rc EQUAL 0)
    message(FATAL_ERROR "Could not lay out the payload's interpreter (configure with -DTARVO_SYSTEM_PYTHON=ON to link the machine's Python instead)")
  endif()
endif()

if(NOT EXISTS ${DEMO_DUMP}/default.xbe)
  file(WRITE ${DEMO_DUMP}/default.xbe "XBEH demo dump for the development payload: a stand-in, holds no game\n")
endif()

# Sample save exports for the stand-in save importer: an Xbox folder and a PS2 ZIP with shared unlocks.
if(NOT EXISTS ${SAMPLE_SAVES}/ps2-export.zip)
  execute_process(COMMAND ${PYTHON3} -B ${OUT}/source/scripts/save-import.py --make-samples ${SAMPLE_SAVES})
endif()
