# Installs a build into a fresh prefix, checks the layout, runs the installed
# tool, and builds and runs the host application example against the
# installed package. Run with cmake -P and:
#   BUILD_DIR SOURCE_DIR WORK_DIR MODULE_DIR (relative to the prefix)
#   GENERATOR CXX CXX_FLAGS (for the example)
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file bin/tavsound ${MODULE_DIR}/TAVSOUND.so ${MODULE_DIR}/TAVCODECS.so
             include/tavsound/tavsound.h
             include/tavsound/interfaces.h lib/cmake/tavsound/tavsoundConfig.cmake
             lib/cmake/tavsound/tavsoundConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installation lacks ${file}")
  endif()
endforeach()

# The installed tool finds the installed modules by itself.
run("the installed tool" ${CMAKE_COMMAND} -E env --unset=TAVSOUND_MODULE ${prefix}/bin/tavsound
    classes)
if(NOT run_output MATCHES "Module TAVSOUND \\(${prefix}/${MODULE_DIR}/TAVSOUND.so\\)"
   OR NOT run_output MATCHES "Module TAVCODECS \\(${prefix}/${MODULE_DIR}/TAVCODECS.so\\)")
  message(FATAL_ERROR "the installed tool did not load the installed modules:\n${run_output}")
endif()

run("configuring the host application" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/host_app
    -B ${WORK_DIR}/host_app -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the host application" ${CMAKE_COMMAND} --build ${WORK_DIR}/host_app)
run("the host application" ${WORK_DIR}/host_app/host_app)
if(NOT run_output MATCHES "${prefix}/${MODULE_DIR}/TAVSOUND.so: 6 classes")
  message(FATAL_ERROR "unexpected output of the host application:\n${run_output}")
endif()
message(STATUS "${run_output}")
file(REMOVE_RECURSE ${WORK_DIR})
