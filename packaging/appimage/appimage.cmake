# The AppImage: our own runtime (linked statically with Debian's libsquashfuse and its decompressors,
# so it runs on machines without them) and the target that packs build/TarvoRecompiled.AppImage.
# The runtime is a static program, which the sanitizers' runtimes cannot be linked into: sanitizer and
# fuzz builds make no AppImage.
if(TARVO_SANITIZE OR TARVO_TSAN OR TARVO_FUZZ)
  return()
endif()
find_library(SQUASHFUSE_ARCHIVE NAMES libsquashfuse.a)
find_program(MKSQUASHFS mksquashfs)
set(runtime_archives "")
foreach(name z lzma lz4 zstd lzo2)
  find_library(ARCHIVE_${name} NAMES lib${name}.a)
  list(APPEND runtime_archives ${ARCHIVE_${name}})
endforeach()
if(NOT SQUASHFUSE_ARCHIVE OR NOT MKSQUASHFS OR NOT ARCHIVE_z OR NOT ARCHIVE_lzma OR NOT ARCHIVE_lz4
   OR NOT ARCHIVE_zstd OR NOT ARCHIVE_lzo2)
  message(STATUS "AppImage: libsquashfuse-dev, squashfs-tools or a decompression library is missing; no AppImage")
  return()
endif()

add_executable(appimage-runtime ${CMAKE_SOURCE_DIR}/packaging/appimage/runtime.c)
target_compile_options(appimage-runtime PRIVATE -Wall -Wextra -Os)
target_link_options(appimage-runtime PRIVATE -static -s)
target_link_libraries(appimage-runtime PRIVATE ${SQUASHFUSE_ARCHIVE} ${runtime_archives})

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/TarvoRecompiled.AppImage
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/appimage.sh --pack-only --build-dir ${CMAKE_BINARY_DIR} > /dev/null
  DEPENDS TarvoRecompiled appimage-runtime payload ${CMAKE_SOURCE_DIR}/scripts/appimage.sh
          ${CMAKE_SOURCE_DIR}/scripts/check-appdir.sh ${CMAKE_SOURCE_DIR}/packaging/appimage/TarvoRecompiled.desktop
          ${CMAKE_SOURCE_DIR}/packaging/appimage/TarvoRecompiled.svg
          ${CMAKE_SOURCE_DIR}/packaging/appimage/TarvoRecompiled.metainfo.xml
          ${CMAKE_BINARY_DIR}/payload/manifest.json
  COMMENT "Packing build/TarvoRecompiled.AppImage")
add_custom_target(appimage ALL DEPENDS ${CMAKE_BINARY_DIR}/TarvoRecompiled.AppImage)
