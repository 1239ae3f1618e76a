# Installs a build into a fresh prefix, checks the layout, runs the installed
# tool, and builds and runs the host application example against the
# installed package. Run with cmake -P and:
#   BUILD_DIR SOURCE_DIR WORK_DIR MODULE_DIR (relative to the prefix)
#   GENERATOR CXX CXX_FLAGS CC (for the examples), LIB_DIR (relative to the prefix)
#   PYTHON PYTHON_DIR (the package's folder relative to the prefix), PRELOAD
#   (sanitizer runtimes a Python process needs first, if any)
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
             ${MODULE_DIR}/picture/libtavsound-picture.so
             include/tavsound/tavsound.h include/tavsound/interfaces.h include/tavsound/embed.h
             include/tavsound/c/tavsound.h ${LIB_DIR}/libtavsound.so.${SOVERSION}
             lib/cmake/tavsound/tavsoundConfig.cmake
             lib/cmake/tavsound/tavsoundConfigVersion.cmake
             share/tavsound/examples/hello.wav share/tavsound/examples/dask_convert.py
             share/tavsound/examples/host_app/CMakeLists.txt
             share/tavsound/examples/c_host/CMakeLists.txt)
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

# It finds the installed picture library by itself too.
run("the installed tool drawing a PNG" ${CMAKE_COMMAND} -E env --unset=TAVSOUND_MODULE
    --unset=TAVSOUND_PICTURE ${prefix}/bin/tavsound plot --spectrogram
    ${SOURCE_DIR}/examples/hello.wav -o ${WORK_DIR}/hello.png)

run("configuring the host application" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/host_app
    -B ${WORK_DIR}/host_app -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the host application" ${CMAKE_COMMAND} --build ${WORK_DIR}/host_app)
run("the host application" ${WORK_DIR}/host_app/host_app)
if(NOT run_output MATCHES "${prefix}/${MODULE_DIR}/TAVSOUND.so: 6 classes")
  message(FATAL_ERROR "unexpected output of the host application:\n${run_output}")
endif()
message(STATUS "${run_output}")

# The C hosts convert as the installed tool does, byte for byte.
run("configuring the C hosts" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/c_host
    -B ${WORK_DIR}/c_host -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${CXX_FLAGS}")
run("building the C hosts" ${CMAKE_COMMAND} --build ${WORK_DIR}/c_host)
set(hello ${SOURCE_DIR}/examples/hello.wav)
set(clean_env ${CMAKE_COMMAND} -E env --unset=TAVSOUND_MODULE --unset=TAVSOUND_LIBRARY)
run("the tool" ${clean_env} ${prefix}/bin/tavsound convert ${hello} ${WORK_DIR}/tool.aiff)
# Under UndefinedBehaviorSanitizer the module's calls into the C objects of
# the ABI host trip the vptr check (a C table has no C++ type information),
# so sanitized builds only build it.
set(hosts api)
if(NOT CXX_FLAGS MATCHES "sanitize")
  run("the ABI host" ${clean_env} ${WORK_DIR}/c_host/abi_host ${hello} ${WORK_DIR}/abi.aiff)
  if(NOT run_output MATCHES "22050 Hz, 1 channels, 16 bits, 40093 frames; 80186 bytes decoded")
    message(FATAL_ERROR "unexpected output of the ABI host:\n${run_output}")
  endif()
  list(APPEND hosts abi)
endif()
run("the API host" ${clean_env} ${WORK_DIR}/c_host/api_host ${hello} ${WORK_DIR}/api.aiff)
if(NOT run_output MATCHES "WAVE PCM 16-bit, 22050 Hz, 1 channels, 40093 frames.*decoded 40093")
  message(FATAL_ERROR "unexpected output of the API host:\n${run_output}")
endif()
foreach(host ${hosts})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/tool.aiff
                          ${WORK_DIR}/${host}.aiff RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "the ${host} host's AIFF differs from the tool's")
  endif()
endforeach()

# The installed Python package finds the installed library and module.
if(PYTHON)
  set(python_env ${clean_env} PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1)
  if(PRELOAD)
    list(APPEND python_env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
  endif()
  run("the Python package" ${python_env} ${PYTHON} -c
      "t = __import__('tavsound')\nprint(t.library_path(), t.info('${hello}')['frames'])")
  if(NOT run_output MATCHES "^${prefix}/${LIB_DIR}/libtavsound.so.${SOVERSION} 40093")
    message(FATAL_ERROR "the installed Python package:\n${run_output}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
