# cmake -DBUILD_DIR=<build folder> -DLIBDIR=<library folder under the prefix> -P InstallTest.cmake
string(RANDOM LENGTH 12 suffix)
set(prefix "/tmp/korvane-install-${suffix}")
file(REMOVE_RECURSE "${prefix}")

function(fail message)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${message}")
endfunction()

function(install_build)
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("cmake --install ${ARGN} failed:\n${output}")
  endif()
endfunction()

# The probe, from another working folder and without the variable, so only its own place can lead it.
function(run_probe)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KORVANE_RESOURCES "${prefix}/bin/korvane-resource-probe"
    WORKING_DIRECTORY / RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

install_build()
install_build(--component resource-probe)
foreach(file bin/korvane-backend bin/korvane-sandbox-launch share/korvane/RuntimeCatalog/RuntimeCatalog.json
             share/korvane/ChatCatalog.json share/korvane/Chat/nl.json)
  if(NOT EXISTS "${prefix}/${file}")
    fail("the installation lacks ${file}")
  endif()
endforeach()

# The application and its launcher entry, which hands every edition's return addresses to it.
if(WITH_APPLICATION)
  foreach(file bin/korvane share/applications/korvane.desktop)
    if(NOT EXISTS "${prefix}/${file}")
      fail("the installation lacks ${file}")
    endif()
  endforeach()
  file(READ "${prefix}/share/applications/korvane.desktop" entry)
  foreach(expected "Exec=korvane %u" "x-scheme-handler/school-desktop;" "x-scheme-handler/corporate-desktop;"
                   "x-scheme-handler/public-desktop;")
    string(FIND "${entry}" "${expected}" at)
    if(at EQUAL -1)
      fail("korvane.desktop lacks ${expected}")
    endif()
  endforeach()
endif()

run_probe()
if(NOT result EQUAL 0)
  fail("the installed program failed: ${output}${errors}")
endif()
string(FIND "${output}" "resources: ${prefix}/share/korvane\n" at)
if(at EQUAL -1)
  fail("the resources were not found in the prefix:\n${output}")
endif()
string(FIND "${output}" "catalogue: TODAY_DATE" at)
if(NOT at EQUAL -1)
  fail("the catalogue was read but lacks its texts:\n${output}")
endif()
string(FIND "${output}" "launcher: ${prefix}/bin/korvane-sandbox-launch\n" at)
if(at EQUAL -1)
  fail("the launcher beside the program was not found:\n${output}")
endif()
# The modules opened on first use come from the prefix, not from the build that made them.
foreach(module "codecs: ${prefix}/${LIBDIR}/korvane/korvane-media-codecs.so"
               "engines: ${prefix}/${LIBDIR}/korvane/korvane-document-engines.so"
               "git: ${prefix}/${LIBDIR}/korvane/korvane-git-config.so"
               "drawing: ${prefix}/${LIBDIR}/korvane/korvane-office-drawing.so"
               "archives: ${prefix}/${LIBDIR}/korvane/korvane-archives.so"
               "speech: ${prefix}/${LIBDIR}/korvane/korvane-pocketsphinx.so"
               "images: ${prefix}/${LIBDIR}/korvane/korvane-image-codecs.so"
               "http: ${prefix}/${LIBDIR}/korvane/korvane-http-transport.so"
               "crypto: ${prefix}/${LIBDIR}/korvane/korvane-crypto.so")
  string(FIND "${output}" "${module}\n" at)
  if(at EQUAL -1)
    fail("the installed program did not open its module (${module}):\n${output}")
  endif()
endforeach()
if(WITH_APPLICATION)
  string(FIND "${output}" "web: ${prefix}/${LIBDIR}/korvane/korvane-web-views.so\n" at)
  if(at EQUAL -1)
    fail("the installed program did not open its web views module:\n${output}")
  endif()
  string(FIND "${output}" "audio: ${prefix}/${LIBDIR}/korvane/korvane-audio-engines.so\n" at)
  if(at EQUAL -1)
    fail("the installed program did not open its audio engines module:\n${output}")
  endif()
  string(FIND "${output}" "players: ${prefix}/${LIBDIR}/korvane/korvane-media-players.so\n" at)
  if(at EQUAL -1)
    fail("the installed program did not open its media players module:\n${output}")
  endif()
  string(FIND "${output}" "pdf: ${prefix}/${LIBDIR}/korvane/korvane-pdf-views.so\n" at)
  if(at EQUAL -1)
    fail("the installed program did not open its PDF views module:\n${output}")
  endif()
  string(FIND "${output}" "scripts: ${prefix}/${LIBDIR}/korvane/korvane-script-engines.so\n" at)
  if(at EQUAL -1)
    fail("the installed program did not open its script engines module:\n${output}")
  endif()
endif()

# Without the resources the program fails and names where it looked.
file(RENAME "${prefix}/share/korvane" "${prefix}/share/moved")
run_probe()
if(result EQUAL 0)
  fail("the program ran without its resources:\n${output}")
endif()
string(FIND "${errors}" "${prefix}/share/korvane" at)
if(at EQUAL -1)
  fail("the error does not name the missing folder:\n${errors}")
endif()

# The installed server runs (here it refuses an unknown option with its usage).
execute_process(COMMAND "${prefix}/bin/korvane-backend" --no-such-option
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${errors}" "usage: korvane-backend" at)
if(NOT result EQUAL 2 OR at EQUAL -1)
  fail("the installed korvane-backend did not run: ${result} ${errors}")
endif()

file(REMOVE_RECURSE "${prefix}")
