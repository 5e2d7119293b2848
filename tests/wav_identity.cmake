# Bit identity on real recordings: tests/wav_host.c, a host on the public
# entry points, processes Debian's alsa-utils sounds on this target (under
# the emulator in cross builds); the output files must have the SHA-256
# digests of tests/golden/wav.sha256, made on x86-64.
add_executable(wav_host ${CMAKE_CURRENT_SOURCE_DIR}/wav_host.c)
target_link_libraries(wav_host PRIVATE peq_static)
set_target_properties(wav_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
peq_warnings(wav_host)

set(peq_sounds /usr/share/sounds/alsa)
set(peq_wav_cases
  # name               input             scene attenuation width
  "front_center_rock16 Front_Center.wav 16 -30 16"
  "front_center_loud32 Front_Center.wav 11 0 32"
  "noise_electronic16  Noise.wav        7 60 16"
  "noise_treble32      Noise.wav        20 200 32")
foreach(case ${peq_wav_cases})
  separate_arguments(f UNIX_COMMAND "${case}")
  list(GET f 0 name)
  list(GET f 1 input)
  list(GET f 2 scene)
  list(GET f 3 att)
  list(GET f 4 width)
  add_test(NAME wav_identity.${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wav_identity.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/golden/wav.sha256 ${name}
                   ${peq_sounds}/${input} ${scene} ${att} ${width}
                   ${CMAKE_CURRENT_BINARY_DIR}/wav_identity
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:wav_host>)
endforeach()
