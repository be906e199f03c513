namespace zuk_math {}
