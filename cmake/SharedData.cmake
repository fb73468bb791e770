# The data folder TQ_SHARED_DATA (endf/, aux/, sources/): -DTQ_SHARED_DATA
# names it; at a build folder's first configure the environment's
# TQ_SHARED_DATA (which the scripts read too) gives the default, else
# ../shared/data beside the source tree. A later configure keeps the build
# folder's own and says so when the environment names another.
set(_tq_shared_default "${CMAKE_SOURCE_DIR}/../shared/data")
if(NOT "$ENV{TQ_SHARED_DATA}" STREQUAL "")
  set(_tq_shared_default "$ENV{TQ_SHARED_DATA}")
endif()
set(TQ_SHARED_DATA "${_tq_shared_default}" CACHE PATH
    "Folder holding endf/ (ENDF/B-VIII.1) and aux/ (auxiliary tables); default: the environment's TQ_SHARED_DATA, else ../shared/data")
if(NOT "$ENV{TQ_SHARED_DATA}" STREQUAL "")
  file(REAL_PATH "$ENV{TQ_SHARED_DATA}" _tq_shared_environment)
  file(REAL_PATH "${TQ_SHARED_DATA}" _tq_shared_cached)
  if(NOT _tq_shared_environment STREQUAL _tq_shared_cached)
    message(WARNING "TQ_SHARED_DATA in the environment is $ENV{TQ_SHARED_DATA}, but this build folder reads the data "
                    "from ${TQ_SHARED_DATA} (its cache): configure with -DTQ_SHARED_DATA=$ENV{TQ_SHARED_DATA} to "
                    "read it from there")
  endif()
endif()
message(STATUS "Data folder TQ_SHARED_DATA: ${TQ_SHARED_DATA}")
