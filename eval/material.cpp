#include "eval/material.h"

MaterialEntry* material_table;
