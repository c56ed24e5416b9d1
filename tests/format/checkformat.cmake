# cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -P checkformat.cmake
# Fails, naming each place, when a C++ file of src, tests, bench, fuzz or tools is laid out
# otherwise than clang-format would lay it out.
set(files "")
foreach(folder src tests bench fuzz tools)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
       "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  list(APPEND files ${found})
endforeach()
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Laid out otherwise than .clang-format says (clang-format -i FILE mends it)")
endif()
list(LENGTH files count)
message("${count} files laid out as .clang-format says")
