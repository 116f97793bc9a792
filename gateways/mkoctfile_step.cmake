# Runs one mkoctfile step with no shell between CMake and mkoctfile, so that
# the run path "$ORIGIN" reaches the linker unexpanded (mkoctfile hands its
# link line to a shell of its own, hence the backslash).
#   cmake -DMKOCTFILE=... -DFLAGS=... -DINCLUDE_DIRS=a|b -DSRC=... -DOUT=...
#         [-DOBJECT=... -DLIBDIR=...] -P mkoctfile_step.cmake
# Without OBJECT and LIBDIR, SRC is only compiled (into OUT); with them, SRC
# is compiled and linked with OBJECT and the library into the plug-in OUT.
string(REPLACE "|" ";" dirs "${INCLUDE_DIRS}")
set(args)
foreach(d IN LISTS dirs)
  list(APPEND args "-I${d}")
endforeach()
if(DEFINED OBJECT)
  list(APPEND args -o "${OUT}" "${SRC}" "${OBJECT}" "-L${LIBDIR}" -lValdrin
    "-Wl,-rpath,\\$ORIGIN:\\$ORIGIN/../library")
else()
  list(APPEND args -c "${SRC}" -o "${OUT}")
endif()
set(ENV{CXXFLAGS} "${FLAGS}")
execute_process(COMMAND "${MKOCTFILE}" --mex ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkoctfile failed (${rc}) on ${SRC}")
endif()
