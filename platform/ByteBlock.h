#pragma once
// placeholder, replaced by the byte block implementation
