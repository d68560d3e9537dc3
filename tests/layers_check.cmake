# tests/layers_check.cmake — the folders' layers, checked against the include
# views the build gives each library (CMakeLists.txt, zz_layer): a library
# reaches every header of its own layer and the layers below, and none above.
# Run by ctest as: cmake -DCXX=... -DVIEWS=<build>/views -DSOURCE=<tree> -P
set(folders base link dos driver speech store commands tool tulka)
# What each library may see, written out here rather than taken from the
# build, so that a widened view fails.
set(sees_zz_base base)
set(sees_zz_link link)
set(sees_zz_dos base link dos)
set(sees_zz_driver base link dos driver)
set(sees_zz_speech base link dos driver speech)
set(sees_zz_store base link dos driver speech store)
set(sees_zz_commands base link dos driver speech store commands)
set(sees_zz_tool base link dos driver speech store tool)
set(sees_zz_tulka base link tulka)

set(failures 0)
foreach(lib zz_base zz_link zz_dos zz_driver zz_speech zz_store zz_commands zz_tool zz_tulka)
  foreach(folder ${folders})
    file(GLOB headers RELATIVE ${SOURCE} ${SOURCE}/${folder}/*.h)
    foreach(header ${headers})
      file(WRITE ${VIEWS}/probe_${lib}.cpp "#include \"${header}\"\n")
      execute_process(COMMAND ${CXX} -std=c++20 -E -I ${VIEWS}/${lib} ${VIEWS}/probe_${lib}.cpp
        RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
      list(FIND sees_${lib} ${folder} at)
      if(at GREATER -1 AND NOT rc EQUAL 0)
        message(SEND_ERROR "${lib} cannot include ${header}:\n${err}")
        math(EXPR failures "${failures} + 1")
      elseif(at EQUAL -1 AND rc EQUAL 0)
        message(SEND_ERROR "${lib} can include ${header}, which is above its layer")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
  file(REMOVE ${VIEWS}/probe_${lib}.cpp)
endforeach()
# The store's own access to its files (store/own.h) is for the store's
# modules alone: the layers above read the database through Db().
foreach(folder commands tool tulka)
  file(GLOB sources ${SOURCE}/${folder}/*.cpp ${SOURCE}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} hits REGEX "#include \"store/own\.h\"")
    if(hits)
      message(SEND_ERROR "${source} includes store/own.h, which is the store's own")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) cross the layers")
endif()
message(STATUS "every library sees its own layer and those below, none above")
