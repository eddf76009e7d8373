# Project-wide warning level; warnings are errors unless UPSINFO_WERROR is off.
if(MSVC)
  add_compile_options(/W4 /permissive-)
  if(UPSINFO_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
                      -Wformat=2)
  if(UPSINFO_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
