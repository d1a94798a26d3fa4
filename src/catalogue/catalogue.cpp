// placeholder so the library has a source until the tables land
