// libhmvyxu1.so: the session, BER and runtime layers linked whole; the
// linker map decides what is exported.
