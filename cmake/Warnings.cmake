# Strict warnings for our own targets only; JUCE's sources are compiled without them.
function(vqm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
endfunction()
