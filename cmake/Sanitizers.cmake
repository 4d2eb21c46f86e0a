# KESTRAV_SANITIZE applies to every target of the tree.
if(KESTRAV_SANITIZE)
  string(REPLACE ";" "," _kestrav_san "${KESTRAV_SANITIZE}")
  add_compile_options(-fsanitize=${_kestrav_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_kestrav_san})
endif()
