# Runs one mkoctfile step with no shell between CMake and mkoctfile, so that
# the run path "$ORIGIN" reaches the linker unexpanded (mkoctfile hands its
# link line to a shell of its own, hence the backslash).
#   cmake -DMKOCTFILE=... -DFLAGS=... -DINCLUDE_DIRS=a|b -DSRC=... -DOUT=...
#         [-DOBJECT=... -DLIBDIR=... -DRPATH_DIRS=a|b] -P mkoctfile_step.cmake
# Without OBJECT, SRC is only compiled (into OUT); with it, SRC is compiled
# and linked with OBJECT and the library in LIBDIR into the plug-in OUT,
# whose run path holds the RPATH_DIRS relative to the plug-in's own directory.
string(REPLACE "|" ";" dirs "${INCLUDE_DIRS}")
set(args)
foreach(d IN LISTS dirs)
  list(APPEND args "-I${d}")
endforeach()
if(DEFINED OBJECT)
  string(REPLACE "|" ";" rdirs "${RPATH_DIRS}")
  set(rpath)
  foreach(d IN LISTS rdirs)
    list(APPEND rpath "\\$ORIGIN/${d}")
  endforeach()
  string(JOIN ":" rpath ${rpath})
  list(APPEND args -o "${OUT}" "${SRC}" "${OBJECT}" "-L${LIBDIR}" -lValdrin "-Wl,-rpath,${rpath}")
else()
  list(APPEND args -c "${SRC}" -o "${OUT}")
endif()
set(ENV{CXXFLAGS} "${FLAGS}")
execute_process(COMMAND "${MKOCTFILE}" --mex ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkoctfile failed (${rc}) on ${SRC}")
endif()
