# Per-source options of the x86 units (PEQ_X86_SOURCES and the generated
# lane units PEQ_X86_LANE_SOURCES): each unit's instruction set from its
# name (..._avx512.cpp: F, VL, DQ and BW; ..._avx2.cpp, ..._sse41.cpp), and
# extra options for the lane units alone (their unrolled instances: line
# tables only, -g1, where the build has debug information). Source
# properties belong to the directory that sets them, so each directory that
# compiles the units calls this; sources are made absolute against base, the
# top source directory.
function(peq_x86_unit_options base)
  set(lane_options ${ARGN})
  foreach(src ${PEQ_X86_SOURCES} ${PEQ_X86_LANE_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${base})
    if(src MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${abs} PROPERTIES COMPILE_OPTIONS
        "-mavx512f;-mavx512vl;-mavx512dq;-mavx512bw")
    elseif(src MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${abs} PROPERTIES COMPILE_OPTIONS -mavx2)
    elseif(src MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${abs} PROPERTIES COMPILE_OPTIONS -msse4.1)
    else()
      message(FATAL_ERROR "no instruction set flag known for ${src}")
    endif()
  endforeach()
  if(lane_options)
    set_property(SOURCE ${PEQ_X86_LANE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${lane_options})
  endif()
endfunction()
