if(VQM_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of "undefined": a float converted to an
  # integer that cannot hold it (minus infinity from a logarithm of zero, say)
  # must stop the run as well.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(VQM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VQM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VQM_SANITIZE must be empty, address or thread")
endif()
