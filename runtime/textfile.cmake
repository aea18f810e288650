# Filled in with the textfile service.
