# Run by ctest:
#   cmake -DZIP=<zip> -DNAME=<folder name> -DUNPACK_TO=<folder> -P CheckReleaseZip.cmake
# Checks the release zip that scripts/package.sh writes: it holds exactly
# NAME/in_morvix.dll, NAME/morvix-play.exe and NAME/README.txt under the
# one folder NAME/, the checksum file beside it names it and matches, and
# README.txt is plain text with the user's sections.  Then it unpacks the
# zip into UNPACK_TO, where the binary tests read the DLL and the program.
# Without a zip it says so and succeeds; ctest reports the test as skipped.

file(REMOVE_RECURSE "${UNPACK_TO}")
if(NOT EXISTS "${ZIP}")
    message("No release zip at ${ZIP} (scripts/package.sh makes it)")
    return()
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${ZIP}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list ${ZIP}: ${status}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
    if(entry STREQUAL "" OR entry STREQUAL "${NAME}/")
        continue()
    endif()
    list(APPEND files "${entry}")
endforeach()
list(SORT files)
set(expected "${NAME}/README.txt" "${NAME}/in_morvix.dll" "${NAME}/morvix-play.exe")
list(SORT expected)
if(NOT files STREQUAL expected)
    message(FATAL_ERROR "${ZIP} holds\n  ${files}\ninstead of exactly\n  ${expected}")
endif()

set(checksum_file "${ZIP}.sha256")
if(NOT EXISTS "${checksum_file}")
    message(FATAL_ERROR "no checksum file ${checksum_file}")
endif()
file(READ "${checksum_file}" checksum)
string(STRIP "${checksum}" checksum)
file(SHA256 "${ZIP}" hash)
get_filename_component(zip_name "${ZIP}" NAME)
if(NOT checksum STREQUAL "${hash}  ${zip_name}")
    message(FATAL_ERROR "${checksum_file} reads\n  ${checksum}\nnot\n  ${hash}  ${zip_name}")
endif()

file(MAKE_DIRECTORY "${UNPACK_TO}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}"
    WORKING_DIRECTORY "${UNPACK_TO}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${ZIP}: ${status}")
endif()

# README.txt: the sections a user needs (the title, installing, building),
# no Markdown pictures or code fences, and CR LF line ends.  file(READ)
# drops the CRs, so the line ends are checked in the file's bytes.
set(readme_file "${UNPACK_TO}/${NAME}/README.txt")
file(READ "${readme_file}" readme)
foreach(wanted "Morvix relay" "\nInstalling it in the player\n" "\nThe command-line player\n"
        "\nBuilding on Windows\n")
    string(FIND "${readme}" "${wanted}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.txt lacks \"${wanted}\"")
    endif()
endforeach()
foreach(unwanted "![" "```" "](")
    string(FIND "${readme}" "${unwanted}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "README.txt still holds Markdown \"${unwanted}\"")
    endif()
endforeach()
file(READ "${readme_file}" bytes HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
string(REPLACE "0d 0a " "" bytes "${bytes}")
string(FIND " ${bytes}" " 0a " bare_line_end)
if(NOT bare_line_end EQUAL -1)
    message(FATAL_ERROR "README.txt has a line that does not end in CR LF")
endif()
message("${ZIP}: ${files}, checksum and README.txt as expected; unpacked into ${UNPACK_TO}")
